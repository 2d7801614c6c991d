// Placeholder until the math library lands.

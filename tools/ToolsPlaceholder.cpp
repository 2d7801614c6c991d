namespace oi { int toolsPlaceholder() { return 0; } }

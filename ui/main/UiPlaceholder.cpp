// Keeps the library non-empty until the first forms land.
namespace oi { int uiPlaceholder() { return 0; } }

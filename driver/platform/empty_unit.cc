// Keeps the object library non-empty before the library has sources of its own.

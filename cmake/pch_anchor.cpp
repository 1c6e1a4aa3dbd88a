// The one source of a precompiled-header owner (cmake/Precompiled.cmake).

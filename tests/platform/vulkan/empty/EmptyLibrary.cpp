// Deliberately empty: built as a libvulkan.so that exports no function.

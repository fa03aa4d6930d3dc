# The GLib type checks read libsecret's and GIO's types directly.
pkg_check_modules(SECRETS_TEST_LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1 gio-2.0)
target_link_libraries(${PELORA_TEST_TARGET} PRIVATE PkgConfig::SECRETS_TEST_LIBSECRET)

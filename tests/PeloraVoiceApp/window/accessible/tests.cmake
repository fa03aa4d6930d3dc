# The main window, its pages and menus as a screen reader finds them: read from the
# accessibility bus by another process (pelora-accessible-tree) while this one answers
# from its main loop, on the private test desktop.
set(PELORA_DESKTOP_TEST ON)
set(PELORA_DESKTOP_TEST_TIMEOUT 600)

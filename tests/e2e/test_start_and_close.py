"""Start the program, check the main window, close it with its close button.
The main window is made once: from the start, one window named Ochrella is
ever mapped (not a first one swapped for another a moment later, a flash on
screen and a trap for tools that find the window by name)."""
import harness
from harness import check


def scenario(s):
    window = s.start_app(watch_seconds=2)
    check(s.windows_seen == [window], f"windows named Ochrella mapped at start: {s.windows_seen}, kept {window}; "
                                      f"as first seen: {s.windows_seen_details}")
    g = s.geometry(window)
    # The client area holds the menu bar (24 px) above the 1030 x 515 content.
    check((g["w"], g["h"]) == (1030, 515 + 24), f"client area is {g['w']} x {g['h']}")

    # Centred on the 1440 x 900 display (the frame may shift it by its own size).
    centre_x = g["x"] + g["w"] // 2
    check(abs(centre_x - 720) <= 12, f"window not centred horizontally: {g}")

    s.screenshot("main-window")

    s.click_close_button(window)
    rc = s.wait_exit(10)
    check(rc == 0, f"the program ended with {rc}")


if __name__ == "__main__":
    harness.main(scenario)

"""The screen and the PS/2 keyboard."""

DISPLAY = ["-device", "VGA,romfile=,addr=1"]
CELL_WIDTH, CELL_HEIGHT = 8, 16


def cells_in_row(picture, row, count):
    """The pixels of the first cells of a row of the 80 by 25 grid, which is in the middle of the screen."""
    left, top = (picture.width - 80 * CELL_WIDTH) // 2, (picture.height - 25 * CELL_HEIGHT) // 2 + row * CELL_HEIGHT
    return [tuple(picture.pixel(left + column * CELL_WIDTH + x, top + y)
                  for y in range(CELL_HEIGHT) for x in range(CELL_WIDTH)) for column in range(count)]


def test_what_is_typed_on_the_keyboard_shows_on_the_screen_and_the_terminal(start_machine):
    machine = start_machine(options=DISPLAY)
    machine.wait_for("startup.nsh")
    machine.press_on_keyboard("esc")
    machine.wait_for("Shell> ")
    machine.type("\r" * 30)
    # Every line must have been taken before the keyboard's keys come, or they would mix.
    for _ in range(30):
        machine.wait_for("Shell> ")
    machine.wait_for_screen(lambda screen: all(row.startswith("Shell> ") for row in screen.display))

    for codes in (["a"], ["shift", "1"], ["left"], ["caps_lock"], ["b"], ["caps_lock"], ["a"], ["end"], ["kp_7"]):
        machine.press_on_keyboard(*codes)
    machine.wait_for_screen("Shell> aBa!7")

    picture = machine.screenshot()
    assert (picture.width, picture.height) == (1024, 768)
    first_row, last_row = cells_in_row(picture, 0, 10), cells_in_row(picture, 24, 10)
    assert first_row[:7] == last_row[:7], "the prompts did not scroll"
    assert (255, 255, 85) in first_row[0], "the prompt is not yellow"
    assert set(first_row[7]) == {(0, 0, 0)}, "a cursor was left behind"
    assert last_row[7] == last_row[9] != last_row[8]

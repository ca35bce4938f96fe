"""The forms as the serial terminal shows them: which option holds the highlight, and keys that move it to another
and choose it."""

# Between the frame's title and its key help; the help column begins to the right of the options.
MENU_ROWS = range(3, 21)
HELP_COLUMN = 55


def highlighted_rows(screen, background="default"):
    """{row: text} of the rows that hold the highlight: in a form their left part, since it lies on the value of a
    question that has one; in a list that pops up, the highlighted entry. Empty while rows of an earlier page still
    hold it."""
    rows = {}
    for row in MENU_ROWS:
        cells = [screen.buffer[row][column] for column in range(screen.columns)]
        marked = "".join(cell.data for cell in cells if cell.bg == background)
        if marked.strip():
            rows[row] = screen.display[row][:HELP_COLUMN] if background == "default" else marked
    return rows if rows and max(rows) - min(rows) + 1 == len(rows) else {}


def highlighted(screen, background="default"):
    return " ".join(" ".join(highlighted_rows(screen, background).values()).split())


def row_of(screen, option, background):
    """Where the option is shown: in a form, left of the help; in a list, on the list's own colours."""
    for row in MENU_ROWS:
        cells = [screen.buffer[row][column] for column in range(screen.columns)]
        shown = (screen.display[row][:HELP_COLUMN] if background == "default"
                 else "".join(cell.data for cell in cells if cell.bg in (background, "blue")))
        if option in shown:
            return row
    return None


def picture(screen):
    """What the menu rows show, in their colours."""
    return [(screen.display[row], [screen.buffer[row][column].bg for column in range(screen.columns)])
            for row in MENU_ROWS]


def move_to(machine, option, background="default"):
    """Moves the highlight to the option: down, unless the option is shown above the highlight. Each step is decided
    on a page that has been drawn whole. A blank line that holds the highlight shows none, and is passed in the
    direction of the step before."""
    machine.wait_for_screen(lambda screen: option in machine.screen_text)
    step = "Down"
    for _ in range(50):
        machine.settle()
        screen = machine.screen
        if option in highlighted(screen, background):
            return
        rows = highlighted_rows(screen, background)
        if rows:
            target = row_of(screen, option, background)
            step = "Up" if target is not None and target < min(rows) else "Down"
        before = picture(screen)
        machine.press(step)
        machine.wait_for_screen(lambda screen: picture(screen) != before)
    raise AssertionError(f"{option!r} takes no highlight; the screen is:\n{machine.screen_text}")


def choose(machine, *options):
    """Presses Enter on each option in turn, each time once the last one has changed the screen."""
    for option in options:
        move_to(machine, option)
        before = picture(machine.screen)
        machine.press("Enter")
        machine.wait_for_screen(lambda screen: picture(screen) != before)


def type_into(machine, option, text, shown=None):
    """Replaces the value of a string or numeric, and waits for the editor to have gone."""
    choose(machine, option)
    machine.type(text + "\r")
    wanted = shown or text
    machine.wait_for_screen(lambda screen: wanted in highlighted(screen) and "type in" not in machine.screen_text)


def pick(machine, option, entry):
    """Chooses an entry of a one-of from its list."""
    choose(machine, option)
    machine.wait_for_screen(lambda screen: highlighted(screen, "cyan") != "")
    move_to(machine, entry, "cyan")
    machine.press("Enter")
    machine.wait_for_screen(lambda screen: entry in highlighted(screen))

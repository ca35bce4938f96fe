"""The setup application on the real machine: how it is reached, and a language that outlives a reset."""


def test_f2_and_reset_fwui_reach_the_front_page_which_keeps_french(start_machine):
    machine = start_machine()
    machine.press("F2")
    machine.wait_for_screen("MB RAM")
    assert "Standard PC" in machine.screen_text
    machine.press("Enter")
    machine.wait_for_screen("Français")
    machine.press("Down", "Enter")
    machine.wait_for_screen("Continuer")
    machine.press("Down", "Down", "Down", "Down", "Enter")
    machine.wait_for("to skip startup.nsh")
    machine.press("Esc")
    machine.wait_for("Shell> ")
    machine.type("reset -fwui\r")
    machine.wait_for_screen("Choisir la langue")
    machine.wait_for_screen("Redémarrer")

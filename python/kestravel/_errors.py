"""The package's own exception."""

from typing import Dict, Optional


class DrawError(Exception):
    """A draw command stopped early.

    ``str(error)`` is the text of the window's error box, with its full stop (for example
    ``"0 による浮動小数点数除算."``); ``error.fields`` holds the five field texts as the command
    left them: the fields it wrote before the failure stay written.
    """

    def __init__(self, message: str, fields: Optional[Dict[str, str]] = None) -> None:
        super().__init__(message)
        self.fields: Dict[str, str] = dict(fields) if fields is not None else {}

"""The package's own exceptions."""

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


class FileError(OSError):
    """A file that cannot be written.

    ``str(error)`` is the whole message, with the reason after it (for example
    ``"ファイル /x/s.png を作成できません: no such directory"``); ``errno``, ``strerror`` and
    ``filename`` are OSError's (errno None when the failure is not the system's).
    """

    def __str__(self) -> str:
        return str(self.args[0]) if self.args else super().__str__()

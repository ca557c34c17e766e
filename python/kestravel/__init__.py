"""Kestravel: spiral gratings from the program's exact core, as numpy arrays.

``spiral`` draws one stimulus, ``frames`` a phase sequence of it, ``describe`` gives its derived
values and ``save`` writes arrays with the renderer's encoders (PNG, BMP, PGM, NPY) and, on
request, the JSON record beside them. ``draw`` runs the window's classic draw commands on the five
field texts and returns the 500 x 500 grey picture the window shows.
"""

from typing import Dict, Tuple, Union

import numpy

from . import _core
from ._errors import DrawError, FileError
from ._spiral import _suggesting, describe, frames, local_frequency, replay, save, spiral, write

__all__ = [
    "DrawError", "FileError", "describe", "draw", "frames", "local_frequency", "replay", "save",
    "spiral", "write"
]

FieldText = Union[str, int]

_FIELDS = ("n", "a", "k", "phi", "p")


def _field_text(name: str, value: FieldText) -> str:
    # An int stands for its decimal text, as in the renderer's batch files; bool is no field value.
    if isinstance(value, str):
        return value
    if isinstance(value, int) and not isinstance(value, bool):
        return str(value)
    raise TypeError(f"{name} must be a str (the field's text) or an int, "
                    f"not {type(value).__name__}")


def _choice(name: str, value: str, allowed: Tuple[str, ...]) -> str:
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a str, not {type(value).__name__}")
    if value not in allowed:
        choices = ", ".join(f'"{a}"' for a in allowed)
        raise ValueError(f'{name} must be one of {choices}, not "{value}"')
    return value


@_suggesting
def draw(draw: str = "k", type: str = "bernoulli", n: FieldText = "3", a: FieldText = "10000",
         k: FieldText = "100", phi: FieldText = "45",
         p: FieldText = "80") -> Tuple[Dict[str, str], numpy.ndarray]:
    """Run one of the window's draw commands on field texts.

    draw: "k", "phi" or "p": the button pressed ("k-based draw" and so on).
    type: "bernoulli" (logarithmic) or "archimedes" (Archimedean).
    n, a, k, phi, p: the five field texts, exactly as typed in the window (n arms, a in thousandths
        of a pixel, k in thousandths, phi in degrees, p in percent); an int stands for its decimal
        text.

    Returns ``(fields, picture)``: ``fields`` a dict of the five texts as the command left them
    (with the derived ones written), ``picture`` the 500 x 500 uint8 grey levels, row 0 at the top.
    The picture is a view of the core's own picture buffer, not a copy (it is not C-contiguous:
    use ``numpy.ascontiguousarray`` where a contiguous array is needed).

    Raises DrawError with the window's error text when the command fails (a field that is not an
    integer, a floating-point fault); its ``fields`` are the texts as the command left them.
    Raises TypeError or ValueError for arguments of the wrong type or value. The drawing itself
    releases the GIL, so threads may draw at the same time.
    """
    texts = [_field_text(name, value) for name, value in zip(_FIELDS, (n, a, k, phi, p))]
    return _core.draw(_choice("draw", draw, ("k", "phi", "p")),
                      _choice("type", type, ("bernoulli", "archimedes")), *texts)

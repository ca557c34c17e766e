"""spiral, frames, describe and save: the general stimulus through the core's own model."""

import numbers
import os
import re
from typing import Any, Dict, Mapping, Optional, Tuple, Union

import numpy

from . import _core

Size = Union[int, Tuple[int, int]]
Ring = Union[float, Tuple[float, float]]
Point = Tuple[float, float]
DType = Union[str, numpy.dtype, type]

_DTYPES = ("float32", "float64", "uint8", "uint16")
_TYPES = ("log", "archimedes")
_INT32 = (-(2**31), 2**31 - 1)
_SIDE = (1, 65535)
# Far more than any stimulus needs; refused before numpy is asked for it.
_MAX_BYTES = 2**34
_RING_EDGE = 3.0

# The core names the renderer's options in its messages; a Python caller reads its own arguments.
_OPTION_NAMES = {
    "size": "size", "supersample": "supersample", "center": "center", "a": "a", "k": "k",
    "phi": "phi", "p": "p", "phase": "phase", "mean": "mean", "contrast": "contrast",
    "background": "background", "clip": "clip=True", "aperture": "aperture",
    "inner": "inner",
    "fade-edge": "fade_edge", "max-frequency": "max_frequency", "type": "type",
}
# The two parts of a ring option, as the core names them.
_RING_PARTS = {
    "--aperture EDGE": "the aperture's edge", "--aperture R": "aperture",
    "--inner EDGE": "the inner edge", "--inner R": "inner",
}
_OPTION = re.compile(r"--([a-z][a-z-]*)")


def _python_message(message: str) -> str:
    message = message.replace("--type archimedes", 'type="archimedes"')
    for option, python_name in _RING_PARTS.items():
        message = message.replace(option, python_name)
    return _OPTION.sub(lambda m: _OPTION_NAMES.get(m.group(1), m.group(0)), message)


def _type_name(value: Any) -> str:
    return type(value).__name__


def _integer(name: str, value: Any, low: int, high: int) -> int:
    if isinstance(value, (bool, numpy.bool_)) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} must be an int, not {_type_name(value)}")
    value = int(value)
    if not low <= value <= high:
        raise ValueError(f"{name} must be between {low} and {high}, not {value}")
    return value


def _real(name: str, value: Any) -> float:
    if isinstance(value, (bool, numpy.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, not {_type_name(value)}")
    try:
        return float(value)
    except OverflowError:
        raise ValueError(f"{name} must be a finite number") from None


def _optional_real(name: str, value: Any) -> Optional[float]:
    return None if value is None else _real(name, value)


def _flag(name: str, value: Any) -> bool:
    if not isinstance(value, (bool, numpy.bool_)):
        raise TypeError(f"{name} must be True or False, not {_type_name(value)}")
    return bool(value)


def _pair(name: str, value: Any, what: str) -> Tuple[Any, Any]:
    if not isinstance(value, (tuple, list)):
        raise TypeError(f"{name} must be {what}, not {_type_name(value)}")
    if len(value) != 2:
        raise ValueError(f"{name} must be {what}, not a sequence of {len(value)}")
    return value[0], value[1]


def _size(value: Any) -> Tuple[int, int]:
    if isinstance(value, (tuple, list)):
        width, height = _pair("size", value, "an int or a (width, height) pair")
        return _integer("size's width", width, *_SIDE), _integer("size's height", height, *_SIDE)
    side = _integer("size", value, *_SIDE)
    return side, side


def _ring(name: str, value: Any) -> Tuple[Optional[float], float]:
    if value is None:
        return None, _RING_EDGE
    if isinstance(value, (tuple, list)):
        radius, edge = _pair(name, value, "a radius or a (radius, edge) pair")
        return _real(f"{name}'s radius", radius), _real(f"{name}'s edge", edge)
    return _real(name, value), _RING_EDGE


def _choice(name: str, value: Any, allowed: Tuple[str, ...]) -> str:
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a str, not {_type_name(value)}")
    if value not in allowed:
        choices = ", ".join(f'"{a}"' for a in allowed)
        raise ValueError(f'{name} must be one of {choices}, not "{value}"')
    return value


def _dtype(value: Any) -> str:
    choices = ", ".join(f'"{a}"' for a in _DTYPES)
    if value is None:
        raise TypeError(f"dtype must be one of {choices}, not None")
    try:
        name = numpy.dtype(value).name
    except TypeError:
        raise TypeError(f"dtype must be one of {choices}, not {value!r}") from None
    if name not in _DTYPES:
        raise ValueError(f"dtype must be one of {choices}, not {value!r}")
    return name


def _check_bytes(width: int, height: int, count: int, dtype: str) -> None:
    size = width * height * count * numpy.dtype(dtype).itemsize
    if size > _MAX_BYTES:
        raise ValueError(f"the array would take {size} bytes, more than the {_MAX_BYTES} "
                         "kestravel draws in one call; draw fewer or smaller frames")


def _model(size: Size = 1024, type: str = "log", n: int = 3, a: float = 10.0,
           k: Optional[float] = None, phi: Optional[float] = None, p: Optional[float] = None,
           phase: float = 0.0, mean: float = 0.5, contrast: float = 1.0,
           background: Optional[float] = None, clip: bool = False,
           aperture: Optional[Ring] = None, inner: Optional[Ring] = None,
           fade_centre: bool = True, fade_edge: float = 3.0, max_frequency: float = 0.475,
           supersample: int = 4, center: Optional[Point] = None) -> "_core.Model":
    width, height = _size(size)
    centre_x = centre_y = None
    if center is not None:
        x, y = _pair("center", center, "an (x, y) pair")
        centre_x, centre_y = _real("center's x", x), _real("center's y", y)
    aperture_radius, aperture_edge = _ring("aperture", aperture)
    inner_radius, inner_edge = _ring("inner", inner)
    arguments = dict(
        width=width, height=height, centre_x=centre_x, centre_y=centre_y,
        type=_choice("type", type, _TYPES), n=_integer("n", n, *_INT32), a=_real("a", a),
        k=_optional_real("k", k), phi=_optional_real("phi", phi), p=_optional_real("p", p),
        phase=_real("phase", phase), mean=_real("mean", mean),
        contrast=_real("contrast", contrast), background=_optional_real("background", background),
        clip=_flag("clip", clip), aperture=aperture_radius, aperture_edge=aperture_edge,
        inner=inner_radius, inner_edge=inner_edge, fade_centre=_flag("fade_centre", fade_centre),
        fade_edge=_real("fade_edge", fade_edge),
        max_frequency=_real("max_frequency", max_frequency),
        supersample=_integer("supersample", supersample, 1, 16))
    try:
        return _core.Model(**arguments)
    except _core.CoreError as error:
        raise ValueError(_python_message(str(error))) from None


_PARAMETERS = """
    size: the image's side in pixels, or (width, height); 1 to 65535 each.
    type: "log" (logarithmic spiral, psi = ln(r / a) / k + n theta + phase) or "archimedes"
        (psi = r / a + n theta + phase).
    n: the number of arms; negative turns the other way, 0 gives rings.
    a: the radial scale, pixels.
    k, phi, p: the logarithmic spiral's tightness, at most one of them: the growth constant k,
        the pitch angle phi in degrees (0: radial bars, 90: rings) or the ring ratio p in
        percent. None of them means k = 0.1. The Archimedean type takes none.
    phase: the phase offset, degrees.
    mean, contrast: the luminance L = mean * (1 + contrast * sin psi).
    background: the value outside the windows (default: the mean).
    clip: clip values to [0, 1] instead of refusing parameters that leave it.
    aperture: the outer edge, a radius (where the window reaches 0) or (radius, edge): the
        window is 1 up to radius - edge and falls as a raised cosine; the edge defaults to 3
        pixels. None: no aperture.
    inner: the inner edge of an annulus, a radius (where the window starts to rise) or
        (radius, edge).
    fade_centre: fade to the background where the arms alias near the centre: the window is 0
        inside the radius where the local frequency reaches max_frequency and rises to 1
        fade_edge pixels further out.
    fade_edge: that fade's width, pixels.
    max_frequency: the highest local frequency drawn, cycles per pixel.
    supersample: S, for S x S samples per pixel (1 to 16).
    center: (x, y) of the spiral's centre in pixel coordinates (default: (W // 2, H // 2)).
"""

_DTYPE_TEXT = """
    dtype: "float32", "float64", "uint8" or "uint16" (or the numpy dtype). uint8 and uint16 are
        Round(v * 255) and Round(v * 65535) of the model's value v, ties to even: the values of the
        renderer's 8- and 16-bit files, on any x86-64 processor. float32 is within 2 ulp of v;
        float64 is v itself rounded once, computed entirely by the plain extended-precision
        code (many times slower than the other types).
"""

_RAISES = """
    Raises TypeError for an argument of the wrong type and ValueError for a value the model
    refuses (the message names the argument), before anything is drawn.
"""


def spiral(size: Size = 1024, type: str = "log", n: int = 3, a: float = 10.0,
           k: Optional[float] = None, phi: Optional[float] = None, p: Optional[float] = None,
           phase: float = 0.0, mean: float = 0.5, contrast: float = 1.0,
           background: Optional[float] = None, clip: bool = False,
           aperture: Optional[Ring] = None, inner: Optional[Ring] = None,
           fade_centre: bool = True, fade_edge: float = 3.0, max_frequency: float = 0.475,
           supersample: int = 4, center: Optional[Point] = None,
           dtype: DType = "float32") -> numpy.ndarray:
    name = _dtype(dtype)
    model = _model(size, type, n, a, k, phi, p, phase, mean, contrast, background, clip, aperture,
                   inner, fade_centre, fade_edge, max_frequency, supersample, center)
    width, height = _size(size)
    _check_bytes(width, height, 1, name)
    return model.draw(name)


spiral.__doc__ = (
    """Draw a spiral stimulus with the program's exact core.

    Returns a new C-contiguous array of shape (H, W), row 0 at the top. The core draws straight
    into the array's memory with the GIL released, on all cores; several Python threads may draw
    at the same time.
""" + _PARAMETERS + _DTYPE_TEXT + _RAISES)


def frames(count: int, phase_step: float, size: Size = 1024, type: str = "log", n: int = 3,
           a: float = 10.0, k: Optional[float] = None, phi: Optional[float] = None,
           p: Optional[float] = None, phase: float = 0.0, mean: float = 0.5,
           contrast: float = 1.0, background: Optional[float] = None, clip: bool = False,
           aperture: Optional[Ring] = None, inner: Optional[Ring] = None,
           fade_centre: bool = True, fade_edge: float = 3.0, max_frequency: float = 0.475,
           supersample: int = 4, center: Optional[Point] = None,
           dtype: DType = "float32") -> numpy.ndarray:
    name = _dtype(dtype)
    count = _integer("count", count, 1, _INT32[1])
    phase_step = _real("phase_step", phase_step)
    model = _model(size, type, n, a, k, phi, p, phase, mean, contrast, background, clip, aperture,
                   inner, fade_centre, fade_edge, max_frequency, supersample, center)
    width, height = _size(size)
    _check_bytes(width, height, count, name)
    try:
        return model.frames(count, phase_step, name)
    except _core.CoreError as error:
        raise ValueError(_python_message(str(error))) from None


frames.__doc__ = (
    """Draw a phase sequence: an array of shape (count, H, W).

    Frame f is spiral(..., phase=phase + f * phase_step) (the sum in double precision), drawn
    into its slice of one new array with the GIL released.

    count: the number of frames, at least 1.
    phase_step: the phase added from one frame to the next, degrees.
""" + _PARAMETERS + _DTYPE_TEXT + _RAISES)


def describe(size: Size = 1024, type: str = "log", n: int = 3, a: float = 10.0,
             k: Optional[float] = None, phi: Optional[float] = None, p: Optional[float] = None,
             phase: float = 0.0, mean: float = 0.5, contrast: float = 1.0,
             background: Optional[float] = None, clip: bool = False,
             aperture: Optional[Ring] = None, inner: Optional[Ring] = None,
             fade_centre: bool = True, fade_edge: float = 3.0, max_frequency: float = 0.475,
             supersample: int = 4, center: Optional[Point] = None,
             radius: Optional[float] = None) -> Dict[str, Any]:
    model = _model(size, type, n, a, k, phi, p, phase, mean, contrast, background, clip, aperture,
                   inner, fade_centre, fade_edge, max_frequency, supersample, center)
    if radius is not None:
        radius = _real("radius", radius)
        if not (0 < radius < float("inf")):
            raise ValueError(f"radius must be a finite number greater than 0, not {radius!r}")
    return model.describe(radius)


describe.__doc__ = (
    """The derived values of a spiral stimulus, as the core resolves them (nothing is drawn).

    Returns a dict:
      "phase": "logarithmic", "archimedean" or "radial" (phi = 0: straight bars);
      "n": the arms drawn (0 for rings);
      "k", "phi", "p": the growth constant, pitch angle (degrees) and ring ratio (percent) of a
          logarithmic spiral; None where they do not apply (the Archimedean type; k of radial
          bars);
      "alias_radius": where the local frequency falls to max_frequency, the centre fade's inner
          radius (None when fade_centre is False);
      "centre": (x, y) in pixels;
      "background": the value outside the windows;
      "value_min", "value_max": the least and greatest value any pixel can take;
      "local_frequency": the local frequency |grad psi| / (2 pi) at `radius`, cycles per pixel
          (only when radius is given).

    radius: a distance from the centre in pixels, greater than 0.
""" + _PARAMETERS + _RAISES)


_FORMATS = (".png", ".bmp", ".pgm", ".npy")
_HOLDS = {
    ".png": ("uint8", "uint16"), ".pgm": ("uint8", "uint16"), ".bmp": ("uint8",),
    ".npy": ("float32",),
}
_FRAME_ARGUMENTS = ("count", "phase_step")


def _extension(path: str) -> str:
    name = os.path.basename(path)
    lower = name.lower()
    for suffix in _FORMATS:
        if len(name) > len(suffix) and lower.endswith(suffix):
            return suffix
    raise ValueError("path must end in .png, .bmp, .pgm or .npy")


def _refusal(suffix: str, dtype: numpy.dtype) -> str:
    held = _HOLDS[suffix]
    text = f"a {suffix} file holds {' or '.join(held)} values, not {dtype}: "
    if suffix == ".npy":
        if dtype == numpy.float64:
            return text + 'draw with dtype="float32", or use numpy.save for float64 values'
        return text + 'draw with dtype="float32", or save integer values as .png, .pgm or .bmp'
    if suffix == ".bmp":
        return text + 'draw with dtype="uint8" (or save uint16 values as .png or .pgm)'
    return text + 'draw with dtype="uint8" or "uint16", or save float32 values as .npy'


def save(path: Union[str, "os.PathLike[str]"], array: numpy.ndarray, *,
         bits: Optional[int] = None,
         sidecar: Optional[Mapping[str, Any]] = None) -> None:
    """Write an array with the renderer's encoders: the same bytes as its files.

    The format follows the extension of `path` (any case):
      .png  uint8 or uint16 grey (8- or 16-bit PNG)
      .pgm  uint8 or uint16 (binary PGM, 16-bit big-endian)
      .bmp  uint8 (24-bit grey BMP)
      .npy  float32, shape (H, W), or a stack (N, H, W) as frames() returns it
    Values are written as they are, never converted: any other dtype is refused with the way to
    get a suitable one (draw with dtype="uint8", "uint16" or "float32"). The file is written
    beside its target and renamed over it, so a failure never leaves a half-written file.

    bits: 8 or 16, optional: a check that the array holds values of that many bits.
    sidecar: the keyword arguments of the spiral() (or frames()) call that drew the array, as a
        dict; the JSON record is then written to path + ".json": every input, every derived value
        as the core resolves them from these arguments, the format, and per frame the phase and
        the sha256 and range of the values written. The arguments must give the array's shape
        and dtype ("dtype" defaults to "float32" as in spiral()). The record describes the
        arguments given; the sha256 lets anyone check a redraw against the file. For example:

            args = dict(size=512, n=5, p=80, dtype="uint8")
            kestravel.save("spiral.png", kestravel.spiral(**args), sidecar=args)

    Raises TypeError or ValueError for a path, array or record that does not fit (before
    anything is written) and OSError when the file cannot be written. The writing releases the
    GIL.
    """
    if not isinstance(path, (str, os.PathLike)):
        raise TypeError(f"path must be a str or os.PathLike, not {_type_name(path)}")
    path = os.fspath(path)
    if not isinstance(path, str):
        raise TypeError(f"path must be a str or os.PathLike of str, not {_type_name(path)}")
    suffix = _extension(path)
    if not isinstance(array, numpy.ndarray):
        raise TypeError(f"array must be a numpy.ndarray, not {_type_name(array)}")
    dtype = array.dtype
    if dtype.name not in _HOLDS[suffix]:
        raise ValueError(_refusal(suffix, dtype))
    if array.ndim == 3 and suffix != ".npy":
        raise ValueError(f"a {suffix} file holds one image: pass an array of shape (H, W), or "
                         "save a stack of frames as .npy")
    if array.ndim not in (2, 3):
        raise ValueError(f"array must have shape (H, W) (or (N, H, W) for .npy), "
                         f"not {array.shape}")
    if min(array.shape) < 1 or max(array.shape) > _INT32[1]:
        raise ValueError(f"array must hold at least one pixel in each dimension and fewer than "
                         f"2**31, not shape {array.shape}")
    if bits is not None:
        if isinstance(bits, bool) or not isinstance(bits, numbers.Integral):
            raise TypeError(f"bits must be 8, 16 or None, not {_type_name(bits)}")
        if bits not in (8, 16):
            raise ValueError(f"bits must be 8, 16 or None, not {bits}")
        if suffix == ".npy":
            raise ValueError("bits applies to .png, .pgm and .bmp files; a .npy file holds "
                             "float32 values")
        wanted = "uint8" if bits == 8 else "uint16"
        if dtype.name != wanted:
            raise ValueError(f"bits={bits} needs a {wanted} array, not {dtype}: draw with "
                             f'dtype="{wanted}"')
    record = None
    if sidecar is not None and sidecar is not False:
        record = _sidecar_model(sidecar, array)

    # Native byte order and C order; a copy only when the array is not so already.
    values = numpy.ascontiguousarray(array, dtype=numpy.dtype(dtype.name))
    shown = os.path.abspath(path)
    try:
        summaries = _core.save(path, shown, values, dtype.name)
    except _core.WriteError as error:
        raise OSError(str(error)) from None
    if record is not None:
        model, phase_step = record
        text = model.sidecar(dtype.name, path, summaries, phase_step)
        try:
            _core.write_text(path + ".json", shown + ".json", text)
        except _core.WriteError as error:
            raise OSError(str(error)) from None


def _sidecar_model(sidecar: Any, array: numpy.ndarray) -> Tuple["_core.Model", float]:
    if sidecar is True:
        raise TypeError("sidecar must be the dict of arguments the array was drawn with, for "
                        "example sidecar=dict(size=256, n=5, dtype=\"uint8\"), not True")
    if not isinstance(sidecar, Mapping):
        raise TypeError(f"sidecar must be a dict of the arguments of spiral() or frames(), "
                        f"not {_type_name(sidecar)}")
    arguments = dict(sidecar)
    for name in arguments:
        if not isinstance(name, str):
            raise TypeError(f"sidecar's keys must be str, not {_type_name(name)}")
    drawn = _dtype(arguments.pop("dtype", "float32"))
    stacked = "count" in arguments
    count = _integer("sidecar's count", arguments.pop("count"), 1, _INT32[1]) if stacked else 1
    if stacked != ("phase_step" in arguments):
        raise TypeError("sidecar needs count and phase_step together (the arguments of frames()), "
                        "or neither (those of spiral())")
    phase_step = _real("sidecar's phase_step", arguments.pop("phase_step", 0.0))
    try:
        model = _model(**arguments)
    except TypeError as error:
        raise TypeError(f"sidecar: {error}".replace("_model()", "spiral()")) from None
    except ValueError as error:
        raise ValueError(f"sidecar: {error}") from None
    width, height = _size(arguments.get("size", 1024))
    shape = (count, height, width) if stacked else (height, width)
    if array.shape != shape:
        raise ValueError(f"sidecar's arguments draw an array of shape {shape}, "
                         f"not {array.shape}")
    if array.dtype.name != drawn:
        raise ValueError(f'sidecar\'s arguments draw {drawn} values, not {array.dtype}: give '
                         f'the dtype the array was drawn with')
    return model, phase_step


for _function in (spiral, frames, describe, save):
    _function.__module__ = "kestravel"

"""spiral, frames, describe, save, write and replay: the stimulus through the core's own model.

The arguments, their order, defaults and docstring lines come from the core's parameter table
(``_core.parameters()``); this module only turns Python values into the table's texts.
"""

import difflib
import functools
import inspect
import numbers
import os
import warnings
from typing import Any, Dict, List, Mapping, Optional, Tuple, Union

import numpy

from . import _core

DType = Union[str, numpy.dtype, type]

_DTYPES = ("float32", "float64", "uint8", "uint16")
# Far more than any stimulus needs; refused before numpy is asked for it (the core's limit).
_MAX_BYTES = _core.max_array_bytes

_TABLE = _core.parameters()
_BY_PYTHON = {entry["python"]: entry for entry in _TABLE if entry["python"]}
_STIMULUS = [entry for entry in _TABLE if entry["group"] == "stimulus"]
# The sequence's clock (fps, duration, drift, rotate, counterphase, ramp) and the mask's file:
# write() takes them as the renderer does.
_WRITE_ONLY = {entry["python"] for entry in _TABLE if entry["group"] == "sequence"
          and entry["python"] not in ("count", "phase_step", "wedge_step")} | {"mask_file"}


def _type_name(value: Any) -> str:
    return type(value).__name__


def _is_bool(value: Any) -> bool:
    return isinstance(value, (bool, numpy.bool_))


def _integer_text(name: str, value: Any) -> str:
    if _is_bool(value) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} must be an int, not {_type_name(value)}")
    return str(int(value))


def _real_text(name: str, value: Any) -> str:
    if _is_bool(value) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, not {_type_name(value)}")
    try:
        number = float(value)
    except OverflowError:
        raise ValueError(f"{name} must be a finite number") from None
    if number != number or number in (float("inf"), float("-inf")):
        raise ValueError(f"{name} must be a finite number")
    return repr(number)


def _pair(name: str, value: Any, what: str) -> Tuple[Any, Any]:
    if not isinstance(value, (tuple, list)):
        raise TypeError(f"{name} must be {what}, not {_type_name(value)}")
    if len(value) != 2:
        raise ValueError(f"{name} must be {what}, not a sequence of {len(value)}")
    return value[0], value[1]


def _text(entry: Dict[str, Any], value: Any) -> str:
    """The table's text for a Python value of the parameter (its type checked here, its value by
    the core)."""
    name, kind = entry["python"], entry["kind"]
    # Lengths and frequencies also take the command line's texts with a unit: "8deg", "2cpd"; a
    # unit on a count or an angle goes to the core, which says why it is refused (ValueError).
    if isinstance(value, str) and _core.takes_text(entry["key"], value):
        return value
    if kind == "numbers":
        if isinstance(value, str):
            return value
        # One number alone where the form allows it (gamma's G); the core checks the count.
        if isinstance(value, (int, float)) and not _is_bool(value):
            return _real_text(name, value)
        if not isinstance(value, (tuple, list)):
            raise TypeError(f"{name} must be a tuple of numbers or a str, not {_type_name(value)}")
        return ",".join(_real_text(name, v) for v in value)
    if kind == "text":
        if isinstance(value, str):
            return value
        frequency, eccentricity = _pair(name, value, "an (F, E) pair or a str \"F@E\"")
        return (_real_text(f"{name}'s frequency", frequency) + "@" +
                _real_text(f"{name}'s eccentricity", eccentricity))
    if kind == "integer":
        return _integer_text(name, value)
    if kind == "real":
        return _real_text(name, value)
    if kind == "size":
        if isinstance(value, (tuple, list)):
            width, height = _pair(name, value, "an int or a (width, height) pair")
            return (_integer_text(f"{name}'s width", width) + "x" +
                    _integer_text(f"{name}'s height", height))
        return _integer_text(name, value)
    if kind == "point":
        x, y = _pair(name, value, "an (x, y) pair")
        return _real_text(f"{name}'s x", x) + "," + _real_text(f"{name}'s y", y)
    if kind == "ring":
        if isinstance(value, (tuple, list)):
            radius, edge = _pair(name, value, "a radius or a (radius, edge) pair")
            return _real_text(f"{name}'s radius", radius) + "," + _real_text(f"{name}'s edge", edge)
        return _real_text(name, value)
    if kind in ("flag", "switch"):
        if not _is_bool(value):
            raise TypeError(f"{name} must be True or False, not {_type_name(value)}")
        return "true" if value else "false"
    if kind == "choice":
        if entry["key"] == "bits":
            return _integer_text(name, value)
        if not isinstance(value, str):
            raise TypeError(f"{name} must be a str, not {_type_name(value)}")
        if value not in entry["choices"]:
            choices = ", ".join(f'"{c}"' for c in entry["choices"])
            raise ValueError(f'{name} must be one of {choices}, not "{value}"')
        return value
    if kind == "file":
        return os.fspath(value)
    raise AssertionError(kind)


def _default(entry: Dict[str, Any]) -> Any:
    """The Python default of a parameter: None where the table has none (not given)."""
    text, kind = entry["default"], entry["kind"]
    if text == "":
        return None
    if kind in ("integer", "size"):
        return int(text)
    if kind == "real":
        return float(text)
    if kind in ("flag", "switch"):
        return text in ("true", "on")
    return text


def _texts(arguments: Mapping[str, Any]) -> List[Tuple[str, str]]:
    """The (key, text) pairs of the arguments given; None is "not given"."""
    texts = []
    for name, value in arguments.items():
        entry = _BY_PYTHON[name]
        if value is None:
            if entry["default"] != "":
                raise TypeError(f"{name} must not be None")
            continue
        texts.append((entry["key"], _text(entry, value)))
    return texts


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


def _model(arguments: Mapping[str, Any]) -> "_core.Model":
    # Warned at the caller of spiral() or frames(), past their signature wrapper.
    return _warned(_core.Model(_texts(arguments)), stacklevel=5)


def _warned(model: "_core.Model", stacklevel: int) -> "_core.Model":
    """The model, after a UserWarning for each reason its picture is only background."""
    for text in model.warnings():
        warnings.warn(text, UserWarning, stacklevel=stacklevel)
    return model


def _shape(model: "_core.Model") -> Tuple[int, int]:
    height, width = model.shape()
    return int(height), int(width)


def _check_bytes(height: int, width: int, count: int, dtype: str) -> None:
    size = width * height * count * numpy.dtype(dtype).itemsize
    if size > _MAX_BYTES:
        raise ValueError(f"the array would take {size} bytes, more than the {_MAX_BYTES} "
                         "kestravel draws in one call; draw fewer or smaller frames")


def _parameter(name: str, default: Any, annotation: Any = inspect.Parameter.empty,
               kind: Any = inspect.Parameter.POSITIONAL_OR_KEYWORD) -> inspect.Parameter:
    return inspect.Parameter(name, kind, default=default, annotation=annotation)


_STIMULUS_PARAMETERS = [_parameter(e["python"], _default(e)) for e in _STIMULUS]


def _did_you_mean(keyword: str, known: Any) -> str:
    """"; did you mean 'aperture'?" when a known name is close to `keyword`, else ""."""
    close = difflib.get_close_matches(keyword, list(known), n=1, cutoff=0.8)
    return f"; did you mean '{close[0]}'?" if close else ""


def _unexpected(function: str, keyword: str, known: Any) -> TypeError:
    """Python's own error for an unknown keyword, with the nearest known name."""
    return TypeError(f"{function}() got an unexpected keyword argument '{keyword}'"
                     f"{_did_you_mean(keyword, known)}")


def _nearest(given: Dict[str, Any], signature: inspect.Signature) -> str:
    """_did_you_mean for the first keyword the signature does not have."""
    for keyword in given:
        if keyword not in signature.parameters:
            return _did_you_mean(keyword, signature.parameters)
    return ""


def _suggesting(function):
    """`function` as it is, but an unknown keyword's TypeError names the nearest known one."""
    signature = inspect.signature(function)

    @functools.wraps(function)
    def checked(*args: Any, **kwargs: Any) -> Any:
        try:
            signature.bind(*args, **kwargs)
        except TypeError as error:
            raise TypeError(f"{function.__name__}() {error}{_nearest(kwargs, signature)}") \
                from None
        return function(*args, **kwargs)

    return checked


def _with_signature(name: str, function, parameters: List[inspect.Parameter], doc: str):
    """Gives `function(*args, **kwargs)` the signature `parameters`: help() shows it, and calls
    are bound by it (positional order, unknown names refused as Python refuses them)."""
    signature = inspect.Signature(parameters)

    def bound(*args: Any, **kwargs: Any) -> Any:
        try:
            arguments = signature.bind(*args, **kwargs)
        except TypeError as error:
            raise TypeError(f"{name}() {error}{_nearest(kwargs, signature)}") from None
        return function(**arguments.arguments)

    bound.__name__ = bound.__qualname__ = name
    bound.__signature__ = signature
    bound.__doc__ = doc
    bound.__module__ = "kestravel"
    return bound


def _parameter_lines(entries: List[Dict[str, Any]]) -> str:
    lines = []
    for e in entries:
        default = "" if e["default"] == "" else f" (default {e['default']})"
        unit = f", {e['unit']}" if e["unit"] else ""
        lines.append(f"    {e['python']}: {e['help']}{unit}{default}.")
    return "\n".join(lines) + "\n"


_PARAMETERS = _parameter_lines(_STIMULUS) + """
    Texts as the command line takes them: size W or (W, H); aperture and inner a radius or
    (radius, edge); center (x, y) in pixel coordinates; None leaves a parameter not given.
    Lengths and frequencies are numbers in pixels and cycles per pixel, or the command line's
    texts with a unit: size="10x8deg", aperture="8,0.5deg", max_frequency="2cpd" (deg and cpd
    need ppd or display). sf is "F@E" ("4cpd@5deg") or (F, E) in pixels; display and wedge are
    tuples of numbers or their texts.
"""


_DTYPE_TEXT = """
    dtype: "float32", "float64", "uint8" or "uint16" (or the numpy dtype). uint8 and uint16 are
        Round(v * 255) and Round(v * 65535) of the model's value v, ties to even: the values of the
        renderer's 8- and 16-bit files, on any processor. float32 is v rounded once to float32;
        float64 is within 1e-12 of v (about as fast as float32; where the fast computation
        cannot promise that, v itself rounded once).
"""

_RAISES = """
    Raises TypeError for an argument of the wrong type and ValueError for a value the model
    refuses (the message names the argument), before anything is drawn.
"""


def _spiral(dtype: DType = "float32", mask: bool = False, **arguments: Any) -> Any:
    name = _dtype(dtype)
    if not isinstance(mask, bool):
        raise TypeError(f"mask must be True or False, not {_type_name(mask)}")
    model = _model(arguments)
    _check_bytes(*_shape(model), 1, name)
    if mask:
        _check_bytes(*_shape(model), 1, "float32")
        return model.draw(name), model.window()
    return model.draw(name)


spiral = _with_signature(
    "spiral", _spiral,
    _STIMULUS_PARAMETERS + [_parameter("dtype", "float32"), _parameter("mask", False)],
    """Draw a spiral stimulus with the program's exact core.

    Returns a new C-contiguous array of shape (H, W), row 0 at the top. The core draws straight
    into the array's memory with the GIL released, on all cores; several Python threads may draw
    at the same time. With mask=True, returns (image, mask): the mask float32 (H, W), each
    pixel's window weight w (aperture, inner edge, centre fade, Gaussian, wedge), the mean over
    its samples of the w that blends the grating with the background, as --mask writes it.

""" + _PARAMETERS + _DTYPE_TEXT + _RAISES)


# The most frames one array holds: the core counts them in 32 bits.
_MAX_COUNT = 2**31 - 1


def _frames(count: int, phase_step: float, dtype: DType = "float32",
            wedge_step: Optional[float] = None, **arguments: Any) -> numpy.ndarray:
    name = _dtype(dtype)
    count = int(_integer_text("count", count))
    if count < 1:
        raise ValueError(f"count must be at least 1, not {count}")
    if count > _MAX_COUNT:
        raise ValueError(f"count must be at most {_MAX_COUNT}, not {count}")
    step = float(_real_text("phase_step", phase_step))
    turn = None if wedge_step is None else float(_real_text("wedge_step", wedge_step))
    if turn is None:
        model = _model(arguments)
        _check_bytes(*_shape(model), count, name)
        return model.frames(count, step, turn, name)
    # The wedge turns: each frame is judged on its own.
    model = _core.Model(_texts(arguments))
    _check_bytes(*_shape(model), count, name)
    array = model.frames(count, step, turn, name)
    for text in model.frame_warnings(count, step, turn):
        warnings.warn(text, UserWarning, stacklevel=3)
    return array


frames = _with_signature(
    "frames", _frames,
    [_parameter("count", inspect.Parameter.empty), _parameter("phase_step", inspect.Parameter.empty)]
    + _STIMULUS_PARAMETERS + [_parameter("dtype", "float32"), _parameter("wedge_step", None)],
    """Draw a phase sequence: an array of shape (count, H, W).

    Frame f is spiral(..., phase=phase + f * phase_step) (the sum in double precision, as the
    renderer's frames), drawn into its slice of one new array with the GIL released.

    count: the number of frames, at least 1.
    phase_step: the phase added from one frame to the next, degrees.
    wedge_step: the angle the wedge turns from one frame to the next, degrees (needs wedge).
""" + _PARAMETERS + _DTYPE_TEXT + _RAISES)


def _local_frequency(**arguments: Any) -> numpy.ndarray:
    model = _model(arguments)
    _check_bytes(*_shape(model), 2, "float32")
    return model.local_frequency()


local_frequency = _with_signature(
    "local_frequency", _local_frequency, _STIMULUS_PARAMETERS,
    """The local frequency map of a spiral stimulus: a float32 array of shape (2, H, W).

    [0] is the local frequency |grad psi| / (2 pi) at each pixel centre, in cycles per pixel, or
    cycles per degree when ppd or display is given; [1] the direction of grad psi in degrees
    counter-clockwise on the screen from the rightward horizontal, in (-180, 180]. Both are NaN
    at r = 0 (a pixel centre on the spiral's centre). Each value is within 2 ulp of the formula
    evaluated in extended precision. The same values as kestravel-render spiral --sf-map.

""" + _PARAMETERS + _RAISES)


def _describe(radius: Optional[float] = None, **arguments: Any) -> Dict[str, Any]:
    model = _model(arguments)
    if radius is not None:
        radius = float(_real_text("radius", radius)) if not isinstance(radius, float) else radius
        if not (0 < radius < float("inf")):
            raise ValueError(f"radius must be a finite number greater than 0, not {radius!r}")
    return model.describe(radius)


describe = _with_signature(
    "describe", _describe, _STIMULUS_PARAMETERS + [_parameter("radius", None)],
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


def _format(path: str) -> Tuple[str, Tuple[str, ...]]:
    """The extension path names (".png", ...) and the dtypes such a file holds, from the core."""
    found = _core.image_format(os.fsencode(path))
    if found is None:
        raise ValueError("path must end in .png, .bmp, .pgm or .npy")
    name, held = found
    return "." + name, tuple(held)


def _refusal(suffix: str, held: Tuple[str, ...], dtype: numpy.dtype) -> str:
    text = f"a {suffix} file holds {' or '.join(held)} values, not {dtype}: "
    if suffix == ".npy":
        if dtype == numpy.float64:
            return text + 'draw with dtype="float32", or use numpy.save for float64 values'
        return text + 'draw with dtype="float32", or save integer values as .png, .pgm or .bmp'
    if suffix == ".bmp":
        return text + 'draw with dtype="uint8" (or save uint16 values as .png or .pgm)'
    return text + 'draw with dtype="uint8" or "uint16", or save float32 values as .npy'


def _path(path: Any) -> str:
    if not isinstance(path, (str, os.PathLike)):
        raise TypeError(f"path must be a str or os.PathLike, not {_type_name(path)}")
    path = os.fspath(path)
    if not isinstance(path, str):
        raise TypeError(f"path must be a str or os.PathLike of str, not {_type_name(path)}")
    return path


def _frame_dicts(summaries: List[Tuple[str, str, float, float]]) -> List[Dict[str, Any]]:
    return [dict(file=file, sha256=sha256, min=low, max=high)
            for file, sha256, low, high in summaries]


@_suggesting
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
        dict; the JSON record is then written to path + ".json", as the renderer writes it:
        the parameters (a batch line of kestravel-render spiral), every derived value, the format,
        and per frame the phase and the sha256 and range of the values written. The picture and
        its record are committed together. The arguments must give the array's shape and dtype
        ("dtype" defaults to "float32" as in spiral()). For example:

            args = dict(size=512, n=5, p=80, dtype="uint8")
            kestravel.save("spiral.png", kestravel.spiral(**args), sidecar=args)

    Raises TypeError or ValueError for a path, array or record that does not fit (before
    anything is written) and OSError when a file cannot be written. The writing releases the
    GIL.
    """
    path = _path(path)
    suffix, held = _format(path)
    if not isinstance(array, numpy.ndarray):
        raise TypeError(f"array must be a numpy.ndarray, not {_type_name(array)}")
    dtype = array.dtype
    if dtype.name not in held:
        raise ValueError(_refusal(suffix, held, dtype))
    if array.ndim == 3 and suffix != ".npy":
        raise ValueError(f"a {suffix} file holds one image: pass an array of shape (H, W), or "
                         "save a stack of frames as .npy")
    if array.ndim not in (2, 3):
        raise ValueError(f"array must have shape (H, W) (or (N, H, W) for .npy), "
                         f"not {array.shape}")
    if min(array.shape) < 1 or max(array.shape) > 2**31 - 1:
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
    stacked = array.ndim == 3
    if sidecar is not None and sidecar is not False:
        texts = _sidecar_texts(sidecar, array)
    else:
        height, width = array.shape[-2:]
        texts = [("size", f"{width}x{height}"), ("no-sidecar", "true")]
        if stacked:
            texts += [("frames", str(array.shape[0])), ("phase-step", "0")]
    if dtype.name == "uint16":
        texts.append(("bits", "16"))
    elif bits is not None:
        texts.append(("bits", str(bits)))
    texts.append(("output", path))

    # Native byte order and C order; a copy only when the array is not so already.
    values = numpy.ascontiguousarray(array, dtype=numpy.dtype(dtype.name))
    _core.save(texts, values, dtype.name, stacked)


def _sidecar_texts(sidecar: Any, array: numpy.ndarray) -> List[Tuple[str, str]]:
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
    if stacked != ("phase_step" in arguments):
        raise TypeError("sidecar needs count and phase_step together (the arguments of frames()), "
                        "or neither (those of spiral())")
    sequence = {}
    if stacked:
        sequence = {"count": arguments.pop("count"), "phase_step": arguments.pop("phase_step")}
        if arguments.get("wedge_step") is not None:
            sequence["wedge_step"] = arguments.pop("wedge_step")
    known = [name for name, entry in _BY_PYTHON.items() if entry["group"] == "stimulus"]
    for name in arguments:
        if name not in known:
            error = _unexpected("spiral", name, known + ["count", "phase_step", "wedge_step",
                                                         "dtype"])
            raise TypeError(f"sidecar: {error}")
    try:
        texts = _texts({**arguments, **sequence})
        model = _model(arguments)
    except ValueError as error:
        raise ValueError(f"sidecar: {error}") from None
    height, width = _shape(model)
    count = int(sequence["count"]) if stacked else 1
    shape = (count, height, width) if stacked else (height, width)
    if array.shape != shape:
        raise ValueError(f"sidecar's arguments draw an array of shape {shape}, "
                         f"not {array.shape}")
    if array.dtype.name != drawn:
        raise ValueError(f'sidecar\'s arguments draw {drawn} values, not {array.dtype}: give '
                         f'the dtype the array was drawn with')
    return texts


@_suggesting
def write(path: Union[str, "os.PathLike[str]"], *, count: Optional[int] = None,
          phase_step: Optional[float] = None, bits: Optional[int] = None, sidecar: bool = True,
          wedge_step: Optional[float] = None, sf_map: Optional[str] = None,
          lut: Optional[str] = None, gamma: Any = None, dither: Optional[str] = None,
          pseudogray: bool = False, colours: Any = None, **arguments: Any) -> List[Dict[str, Any]]:
    """Draw a stimulus and write its files exactly as `kestravel-render spiral -o path` does.

    The arguments are spiral()'s; count and phase_step draw frames (one image when count is not
    given; a run of # in the name
    numbers them, or a .npy file holds the stack); bits is 8 or 16 for .png and .pgm; sidecar
    writes the record path + ".json"; wedge_step turns the wedge from frame to frame; sf_map
    names a .npy file for the local frequency map (local_frequency()); lut (a file), gamma
    (G or (G, LMIN, LMAX)) and dither ("ordered", "noise" or "noise,SEED") write the levels of a
    calibrated display, and pseudogray an 8-bit RGB .png of about 7 steps per grey level
    (docs/calibration.md); with them mean and background may be luminances, "40cdm2";
    colours ("R0,G0,B0:R1,G1,B1" or ((R0, G0, B0), (R1, G1, B1))) writes two colours instead of
    grey, an RGB .png or a float32 .npy of shape (H, W, 3). fps with duration (or count), drift,
    rotate, counterphase ("HZ", "HZ,sine" or "HZ,square") and ramp draw a sequence on a clock,
    frame f at t = f / fps (docs/spiral.md, "Time"); mask_file names a .npy file for each pixel's
    window weight (spiral(mask=True)). Every file of the set is committed together, or none.

    Returns one dict per frame: "file", "sha256", "min", "max" (as the renderer's lines).
    Raises TypeError or ValueError before anything is drawn, OSError when a file cannot be
    written.
    """
    known = _WRITE_ONLY | {name for name, entry in _BY_PYTHON.items()
                           if entry["group"] == "stimulus"}
    for name in arguments:
        if name not in known:
            own = [p for p in inspect.signature(write).parameters if p != "arguments"]
            raise _unexpected("write", name, sorted(known) + own)
    given = dict(arguments)
    given.update(phase_step=phase_step, bits=bits, path=_path(path))
    # Left out when not given (one image), so that a phase_step without count is refused.
    if count is not None:
        given["count"] = count
    if wedge_step is not None:
        given["wedge_step"] = wedge_step
    if sf_map is not None:
        given["sf_map"] = _path(sf_map)
    if lut is not None:
        given["lut"] = _path(lut)
    if given.get("mask_file") is not None:
        given["mask_file"] = _path(given["mask_file"])
    for name, value in (("gamma", gamma), ("dither", dither)):
        if value is not None:
            given[name] = value
    if pseudogray:
        given["pseudogray"] = pseudogray
    if colours is not None:
        given["colours"] = colours if isinstance(colours, str) else ":".join(
            ",".join(_real_text("colours", channel) for channel in end) for end in colours)
    texts = _texts(given)
    if not sidecar:
        texts.append(("no-sidecar", "true"))
    _warned(_core.Model(texts), stacklevel=3)
    return _frame_dicts(_core.write(texts))


@_suggesting
def replay(record: Union[str, "os.PathLike[str]"], output: Optional[str] = None, *,
           sidecar: bool = True, overwrite: bool = False) -> List[Dict[str, Any]]:
    """Draw the files of a record (FILE.json, written beside them) again, byte for byte.

    Without `output` the files go where the record says (its own name without .json) and the
    record is left as it is; with it, to `output`, with a new record unless sidecar is False.
    Each frame's values must hash to the recorded sha256, or nothing is written and OSError names
    the file. Records of every schema this version reads replay (0.1.0's included).
    A record is untrusted: it is read up to 156 MiB, a replay never writes over the record itself,
    and it replaces an existing file only when the record made it (its name is the record's and
    its bytes are what the record draws), unless overwrite is True (FileError, errno EEXIST).

    Returns one dict per frame: "file", "sha256", "min", "max"; then one dict {"file": name} for
    each other file written: the local frequency map, the new record.
    """
    record = _path(record)
    target = None if output is None else _path(output)
    written = _core.replay(record, target, bool(sidecar), bool(overwrite))
    frames = [entry for entry in written if entry[1]]
    others = [dict(file=entry[0]) for entry in written if not entry[1]]
    return _frame_dicts(frames) + others


for _function in (save, write, replay):
    _function.__module__ = "kestravel"

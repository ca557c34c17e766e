# The compiled module; the kestravel package wraps it and checks the arguments.
from typing import Dict, Tuple

import numpy

def draw(draw: str, type: str, n: str, a: str, k: str, phi: str,
         p: str) -> Tuple[Dict[str, str], numpy.ndarray]: ...

"""The build backend of pyproject.toml: setuptools' own, asking for cmake and ninja from PyPI
only when the machine has no CMake 3.25 or Ninja of its own (a Debian system with the packages of
scripts/install-deps builds offline, with --no-build-isolation)."""

import re
import shutil
import subprocess

from setuptools import build_meta as _setuptools
from setuptools.build_meta import *  # noqa: F401,F403 (the backend's other hooks)


def _cmake_is_recent() -> bool:
    cmake = shutil.which("cmake")
    if not cmake:
        return False
    try:
        out = subprocess.run([cmake, "--version"], capture_output=True, text=True).stdout
    except OSError:
        return False
    found = re.search(r"(\d+)\.(\d+)", out)
    return bool(found) and (int(found.group(1)), int(found.group(2))) >= (3, 25)


def _tools():
    tools = []
    if not _cmake_is_recent():
        tools.append("cmake>=3.25")
    if not shutil.which("ninja"):
        tools.append("ninja")
    return tools


def get_requires_for_build_wheel(config_settings=None):
    return _setuptools.get_requires_for_build_wheel(config_settings) + _tools()


def get_requires_for_build_editable(config_settings=None):
    return _setuptools.get_requires_for_build_editable(config_settings) + _tools()

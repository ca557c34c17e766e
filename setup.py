"""Builds the Python package's extension module with the project's CMake (pyproject.toml).

The core library and kestravel._core are built by CMake in setuptools' build directory, Release,
without the window, the renderer, the tests or Octave, and copied into the package: _core finds
libkestravel.so.0 beside itself (RPATH $ORIGIN), so the wheel needs nothing from the checkout.
The C++ build needs what scripts/install-deps installs (a C++20 compiler, SLEEF, libpng, OpenSSL,
nlohmann-json, pybind11).
"""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(Kestravel VERSION ([0-9.]+)", f.read()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        target = os.path.dirname(os.path.abspath(self.get_ext_fullpath(ext.name)))
        configure = [
            "cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
            f"-DKESTRAVEL_PYTHON={sys.executable}", "-DKESTRAVEL_PYTHON_WHEEL=ON",
            "-DKESTRAVEL_BUILD_APP=OFF", "-DKESTRAVEL_BUILD_RENDER=OFF",
            "-DKESTRAVEL_BUILD_BENCH=OFF", "-DKESTRAVEL_BUILD_TESTS=OFF",
            "-DKESTRAVEL_BUILD_OCTAVE=OFF",
        ]
        if shutil.which("ninja") and not os.path.exists(os.path.join(build, "CMakeCache.txt")):
            configure += ["-G", "Ninja"]
        try:
            import pybind11  # pybind11's CMake package, from PyPI or the system
            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except (ImportError, AttributeError):
            pass
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", build, "--target", "kestravel_python", "-j", jobs],
                       check=True)

        built = os.path.join(build, "python", "kestravel")
        core = [f for f in os.listdir(built) if f.startswith("_core.") and f.endswith(".so")]
        if len(core) != 1:
            raise RuntimeError(f"expected one built _core module in {built}, found {core}")
        os.makedirs(target, exist_ok=True)
        shutil.copyfile(os.path.join(built, core[0]), self.get_ext_fullpath(ext.name))
        # The library under its soname, the name _core asks the loader for.
        library = os.path.realpath(os.path.join(build, "grating", "libkestravel.so"))
        soname = "libkestravel.so." + version().split(".")[0]
        shutil.copyfile(library, os.path.join(target, soname))


setup(
    version=version(),
    ext_modules=[Extension("kestravel._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)

# Finds what the Python module velq is built with: Python's headers and pybind11 (Debian's
# python3-dev and pybind11-dev). Sets VELQ_PYTHON_MODULE when both are there.
#
# The module is built for Debian's own Python, /usr/bin/python3: the Debian package installs it into
# that Python's dist-packages, and the tests run there with Debian's python3-numpy and python3-pytest.
# A Python of a version manager earlier on PATH (pyenv's shims) would otherwise be found first.
# -DPython_EXECUTABLE=... chooses another.
if(NOT DEFINED Python_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The Python the module velq is built for and tested with")
endif()
find_package(Python 3.9 COMPONENTS Interpreter Development.Module)
if(Python_FOUND)
  find_package(pybind11 2.10 CONFIG QUIET)
endif()
if(Python_FOUND AND pybind11_FOUND)
  set(VELQ_PYTHON_MODULE ON)
  message(STATUS "The Python module velq is built for ${Python_EXECUTABLE} (Python ${Python_VERSION}, pybind11 ${pybind11_VERSION})")
  # The model's static libraries go into the module, a shared object, so all code is position
  # independent. Without semantic interposition the compiler may still inline and call the
  # libraries' own functions directly, as in a program: the solver's code stays what it was.
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fno-semantic-interposition)
else()
  set(VELQ_PYTHON_MODULE OFF)
  message(STATUS "The Python module velq is not built: it needs python3-dev and pybind11-dev")
endif()

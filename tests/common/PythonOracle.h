#pragma once
// Runs a short numpy/scipy script as an independent oracle for numeric code.
// Arrays go to the script as raw float64 files and come back the same way,
// so nothing of our own code runs on the oracle's side.
#include <map>
#include <string>
#include <vector>

namespace oitest {

struct PyArray
{
    std::vector<double> data; // row-major, C order
    std::vector<long> shape;  // e.g. {rows, cols} or {rows, cols, 3}
};

// True when /usr/bin/python3 can import every module named (space-separated,
// e.g. "numpy scipy.ndimage").
bool pythonHas(const std::string &modules);

// Runs code with `np` imported and a dict `inputs` of numpy float64 arrays;
// the script fills the dict `outputs` with array-likes, which come back as
// float64. On any failure (no interpreter, an exception in the script, a
// missing output) the test fails with the script's error text and the
// result is empty.
std::map<std::string, PyArray> runPython(const std::string &code, const std::map<std::string, PyArray> &inputs);

} // namespace oitest

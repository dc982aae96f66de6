// checksumc: Adler-32 checksums over Python buffers (strings under Python 2,
// any bytes-like object under Python 3), computed in place with the
// interpreter lock released.
#include <cstdint>

#include "adler32.h"
#include "frame/arguments.h"
#include "frame/varlink.h"

// Exported by the module's object: the checksum continued over nbytes of buf
// from offset on.
KRO_EXPORT unsigned long adler32_o(unsigned long crc, char *buf, int offset, int nbytes) {
    return kro::native::adler32(static_cast<std::uint32_t>(crc),
                                reinterpret_cast<const unsigned char *>(buf) + offset,
                                static_cast<std::size_t>(nbytes));
}

namespace {

using kro::py::Access;
using kro::py::Region;

// An int or long argument; anything else raises TypeError "expected integral type".
bool integral_argument(PyObject *value) {
    if (kro::py::is_integer(value))
        return true;
    PyErr_SetString(PyExc_TypeError, "expected integral type");
    return false;
}

// A value that Python 2 keeps as an int (one that fits a C long); Python 3
// has one integer type, whose values in that range are taken the same way,
// so a checksum argument means the same under both.
bool fits_long(PyObject *value, long &converted) {
#if KRO_PYTHON3
    int overflow = 0;
    converted = PyLong_AsLongAndOverflow(value, &overflow);
    return overflow == 0;
#else
    if (!PyInt_Check(value))
        return false;
    converted = PyInt_AS_LONG(value);
    return true;
#endif
}

// The checksum argument, taken modulo 2^32. An int keeps its low 32 bits; a
// long beyond a C long is converted as unsigned (a negative one raises
// OverflowError).
bool checksum_argument(PyObject *value, std::uint32_t &checksum) {
    if (!integral_argument(value))
        return false;
    long small = 0;
    unsigned long converted;
    if (fits_long(value, small)) {
        converted = static_cast<unsigned long>(small);
    } else {
        converted = PyLong_AsUnsignedLong(value);
        if (converted == static_cast<unsigned long>(-1) && PyErr_Occurred())
            return false;
    }
    checksum = static_cast<std::uint32_t>(converted);
    return true;
}

bool size_argument(PyObject *value, std::int64_t &size) {
    if (!integral_argument(value))
        return false;
    const PY_LONG_LONG converted = PyLong_AsLongLong(value);
    if (converted == -1 && PyErr_Occurred())
        return false;
    size = converted;
    if (size < 0) {
        PyErr_Format(PyExc_ValueError, "negative size (%lld)", static_cast<long long>(size));
        return false;
    }
    return true;
}

PyObject *checksum_result(std::uint32_t checksum) { return PyLong_FromUnsignedLong(checksum); }

PyObject *py_convert_0_adler32_to_1_adler32(PyObject *, PyObject *args) {
    PyObject *checksum_object = nullptr;
    PyObject *size_object = nullptr;
    if (!PyArg_ParseTuple(args, "OO:convert_0_adler32_to_1_adler32", &checksum_object,
                          &size_object))
        return nullptr;
    std::uint32_t checksum = 0;
    std::int64_t size = 0;
    if (!checksum_argument(checksum_object, checksum) || !size_argument(size_object, size))
        return nullptr;
    return checksum_result(kro::py::without_interpreter_lock(
        [&] { return kro::native::convert_0_adler32_to_1_adler32(checksum, size); }));
}

PyObject *checksum_region(PyObject *checksum_object, PyObject *buf, int offset, int nbytes) {
    std::uint32_t checksum = 0;
    if (!checksum_argument(checksum_object, checksum))
        return nullptr;
    Region region;
    if (!region.take(buf, "buf", offset, nbytes, Access::read))
        return nullptr;
    const auto *bytes = reinterpret_cast<const unsigned char *>(region.start()) + offset;
    return checksum_result(kro::py::without_interpreter_lock(
        [&] { return kro::native::adler32(checksum, bytes, static_cast<std::size_t>(nbytes)); }));
}

PyObject *py_adler32_o(PyObject *, PyObject *args) {
    PyObject *checksum = nullptr;
    PyObject *buf = nullptr;
    int offset = 0;
    int nbytes = 0;
    if (!PyArg_ParseTuple(args, "OOii:adler32_o", &checksum, &buf, &offset, &nbytes))
        return nullptr;
    return checksum_region(checksum, buf, offset, nbytes);
}

PyObject *py_adler32(PyObject *, PyObject *args) {
    PyObject *checksum = nullptr;
    PyObject *buf = nullptr;
    int nbytes = 0;
    if (!PyArg_ParseTuple(args, "OOi:adler32", &checksum, &buf, &nbytes))
        return nullptr;
    return checksum_region(checksum, buf, 0, nbytes);
}

// clang-format off
PyMethodDef checksumc_methods[] = {
  { "convert_0_adler32_to_1_adler32", py_convert_0_adler32_to_1_adler32, METH_VARARGS, nullptr },
  { "adler32_o",                      py_adler32_o,                      METH_VARARGS, nullptr },
  { "adler32",                        py_adler32,                        METH_VARARGS, nullptr },
  kro::py::kMethodTableEnd,
};
// clang-format on

} // namespace

KRO_MODULE_INIT(checksumc) {
    static kro::py::ModuleDefinition definition;
    kro::py::ModuleFrame frame;
    KRO_MODULE_RETURN(
        kro::py::init_module_frame(definition, "checksumc", checksumc_methods, frame));
}

// kro._kro, the extension module under the Python package kro: a Drive
// owns one descriptor of the library and closes it when closed, when its
// with block ends, or when it is collected. Every call that touches the
// drive runs without the interpreter lock, so threads that each drive
// their own drive run in parallel; a Drive's own lock keeps the library's
// rule of one thread at a time per descriptor. Failures are raised as the
// kro.Error subclass that the package chooses for the library's code.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <kro.h>

#include <charconv>
#include <climits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// The library's outcome of a failed operation, taken in the thread that
// ran it (the library keeps it per thread).
struct Failure {
    // The library's error code; code_name uses it as an index into kro_ascii_error.
    int code;
    std::string message;
};

// Trailing newlines and blanks are dropped from the library's message so it reads cleanly as
// exception text; a message ending in " \n" loses both characters.
Failure last_failure() {
    int code = 0;
    std::string message = kro_get_error(&code);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return {code, std::move(message)};
}

// Codes outside 0 to KRO_MAX_ERROR - 1 would index past kro_ascii_error, so they are named
// "KRO_EIO" instead.
const char *code_name(int code) {
    return code >= 0 && code < KRO_MAX_ERROR ? kro_ascii_error[code] : "KRO_EIO";
}

// kro._make_error(code_number, code_name, message): the exception object
// for a failure; set once by the package when it is imported. Never freed:
// it lives as long as the interpreter.
py::object *make_error = nullptr;

// A buffer of any object that exports one, held while the drive uses it
// (an exported bytearray cannot be resized meanwhile).
class Buffer {
  public:
    // With PyBUF_WRITABLE, an object that cannot be written, such as bytes, makes
    // PyObject_GetBuffer fail, and that error is raised. The view is released by hand before the
    // size error because a throwing constructor never runs its destructor. The INT_MAX limit
    // matches the int length taken by the library's read and write.
    Buffer(py::handle object, bool writable) {
        if (PyObject_GetBuffer(object.ptr(), &view_, writable ? PyBUF_WRITABLE : PyBUF_SIMPLE) != 0)
            throw py::error_already_set();
        if (view_.len > INT_MAX) {
            PyBuffer_Release(&view_);
            throw py::value_error("a block of more than 2147483647 bytes");
        }
    }
    // Releasing the view ends the export, after which a bytearray may be resized again.
    ~Buffer() { PyBuffer_Release(&view_); }
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    void *data() const { return view_.buf; }
    int size() const { return static_cast<int>(view_.len); }

  private:
    Py_buffer view_{};
};

// Field order matches the positional Status{...} initialisers in Drive::status.
struct Status {
    bool bot, eot, early_warning, write_protected, online, busy;
    long file, block;
    int partition, density_code;
    long block_size;
};

// mutex_ guards d_. d_ becomes null at close and stays null, and every later call checks for that.
class Drive {
  public:
    Drive(kro_descriptor d, std::string name) : d_(d), name_(std::move(name)) {}
    // Collected: the descriptor closes as close() would close it, with the
    // file marks the library owes; a failure then has no one to tell.
    ~Drive() {
        // Runs when the Drive is destroyed, as at collection. kro_close's result is dropped
        // because there is no caller to raise it to.
        if (d_ != nullptr)
            kro_close(d_);
    }
    Drive(const Drive &) = delete;
    Drive &operator=(const Drive &) = delete;

    // Runs op(descriptor) without the interpreter lock and with the drive's
    // own; a negative result raises the library's failure.
    template <class Op> int call(Op op) {
        // The interpreter lock is released before the mutex is taken, so a thread waiting for the
        // drive does not stall every other Python thread. On exit, hold is destroyed first
        // (declared later), so the mutex is freed before the interpreter lock is taken back.
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> hold(mutex_);
        if (d_ == nullptr)
            throw py::value_error("the drive is closed");
        const int result = op(d_);
        // last_failure runs here, on this thread and before any other library call under the
        // mutex, because the library keeps the error per thread. The thrown Failure reaches the
        // translator after the interpreter lock is back.
        if (result < 0)
            throw last_failure();
        return result;
    }

    // The descriptor is gone after kro_close even when closing failed.
    void close() {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> hold(mutex_);
        if (d_ == nullptr)
            return;
        // d_ is cleared whatever the result, so a failed close is not repeated by a second close()
        // or by the destructor.
        const int result = kro_close(d_);
        d_ = nullptr;
        if (result < 0)
            throw last_failure();
    }
    // Reads d_ under the mutex, so it waits while a call runs on another thread.
    bool closed() {
        std::lock_guard<std::mutex> hold(mutex_);
        return d_ == nullptr;
    }
    const std::string &name() const { return name_; }

    // Sizes outside 0 to INT_MAX are refused because kro_read takes an int. The bytes object is
    // created uninitialised and filled in place. It is released by hand if call throws, since no
    // py::object owns it yet.
    py::bytes read(Py_ssize_t size) {
        if (size < 0 || size > INT_MAX)
            throw py::value_error("the size must be 0 to 2147483647");
        PyObject *bytes = PyBytes_FromStringAndSize(nullptr, size);
        if (bytes == nullptr)
            throw py::error_already_set();
        // call raises on a negative result, so got ends between 0 and size. read(65536) of a
        // 512-byte block shrinks the object to 512 bytes, and a file mark (0) gives b''. A failing
        // _PyBytes_Resize frees the object itself, leaving only the exception.
        int got = 0;
        try {
            got = call([&](kro_descriptor d) {
                return kro_read(d, PyBytes_AS_STRING(bytes), static_cast<int>(size));
            });
        } catch (...) {
            Py_DECREF(bytes);
            throw;
        }
        // The block was shorter than asked: the same object, shortened.
        if (got < size && _PyBytes_Resize(&bytes, got) != 0)
            throw py::error_already_set();
        // reinterpret_steal takes over the one reference owned here without adding another.
        return py::reinterpret_steal<py::bytes>(bytes);
    }

    // The buffer stays exported until the call returns, so the library writes straight into the
    // caller's memory; the result is kro_read's block length.
    int readinto(py::handle buffer) {
        Buffer into(buffer, true);
        return call([&](kro_descriptor d) { return kro_read(d, into.data(), into.size()); });
    }

    // Empty data is passed on, and its 0 result is returned without raising. Only a nonempty block
    // with nothing written becomes -1, so call raises the library's failure.
    int write(py::handle data) {
        Buffer from(data, false);
        return call([&](kro_descriptor d) {
            const int wrote = kro_write(d, from.data(), from.size());
            // Nothing written of a block: the end of the tape (the
            // library's code says so).
            return wrote == 0 && from.size() > 0 ? -1 : wrote;
        });
    }

    // A count of 0 writes nothing and succeeds. The loop stops at the first failing mark: marks
    // written before it stay on the tape, and the failure raised is that of the failing
    // kro_writefm.
    void write_filemark(int count) {
        if (count < 0)
            throw py::value_error("the count must not be negative");
        call([&](kro_descriptor d) {
            for (int i = 0; i < count; ++i)
                if (kro_writefm(d) < 0)
                    return -1;
            return 0;
        });
    }

    // KRO_BUSY is compared whole, not tested as a bit. That result alone gives busy set, every
    // flag false, file, block and partition -1, and density and block size 0. Any other result is
    // a set of flag bits, and the numbers come from the record the library filled.
    Status status() {
        kro_status_record r{};
        const int bits = call([&](kro_descriptor d) { return kro_get_status_record(d, &r); });
        if (bits == KRO_BUSY)
            return Status{false, false, false, false, false, true, -1, -1, -1, 0, 0};
        return Status{(bits & KRO_ABOT) != 0,     (bits & KRO_AEOT) != 0,
                      (bits & KRO_AEW) != 0,      (bits & KRO_PROT) != 0,
                      (bits & KRO_ONLINE) != 0,   false,
                      r.file,                     r.block,
                      r.partition,                r.density_code,
                      r.block_size};
    }

    // A negative result from kro_get_position raises through call, so an unknown position is never
    // returned as a pair.
    std::pair<int, int> position() {
        int file = 0, block = 0;
        call([&](kro_descriptor d) { return kro_get_position(d, &file, &block); });
        return {file, block};
    }

    // The statistics by the library's names; a value that is a whole
    // decimal number becomes an int, any other stays text.
    py::dict stats() {
        // The destructor frees the library's buffer on every exit, including when call throws.
        struct Record {
            kro_stat_buf b = kro_alloc_stat();
            ~Record() { kro_free_stat(b); }
        } record;
        if (record.b == nullptr)
            throw std::bad_alloc();
        call([&](kro_descriptor d) { return kro_get_stats(d, record.b); });
        py::dict out;
        // For example, "1234" and "-7" become ints. "12.5" stops from_chars at the dot, and "" is
        // excluded by the empty test, so both stay text. A number beyond long long makes
        // from_chars report an error and also stays text. Null values are left out of the dict.
        for (int i = 0; i < KRO_NUM_STATS; ++i) {
            const char *text = record.b->value[i];
            if (text == nullptr)
                continue;
            const std::string_view value(text);
            long long number = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), number);
            if (!value.empty() && error == std::errc() && end == value.data() + value.size())
                out[kro_stat_names[i]] = number;
            else
                out[kro_stat_names[i]] = py::str(text);
        }
        return out;
    }

    // The sizes in megabytes of the tape's partitions, partition 0 first.
    std::vector<long> partitions() {
        struct Table {
            kro_partbuf p = kro_alloc_parts();
            ~Table() { kro_free_parts(p); }
        } table;
        if (table.p == nullptr)
            throw std::bad_alloc();
        call([&](kro_descriptor d) { return kro_get_partitions(d, table.p); });
        std::vector<long> sizes;
        // The loop runs from 0 through the value kro_extract_nparts returns, inclusive, so a
        // return of 1 yields two sizes.
        for (int i = 0; i <= kro_extract_nparts(table.p); ++i)
            sizes.push_back(kro_extract_part_size(table.p, i));
        return sizes;
    }

    void label(const std::string &volume, int type) {
        call([&](kro_descriptor d) { return kro_write_vol_label(d, type, volume.c_str()); });
    }

    void verify_label(const std::optional<std::string> &volume, int type, int time_out,
                      std::optional<bool> protect) {
        // The library may turn the expected name into upper case in place.
        std::vector<char> name(KRO_MAX_LABEL_LENGTH + 1, '\0');
        // name is zero-filled to KRO_MAX_LABEL_LENGTH + 1 bytes, so copying at most
        // KRO_MAX_LABEL_LENGTH characters leaves it zero-terminated. With volume None it stays
        // empty, and the type passed becomes KRO_DONTCHECK_HEADER.
        if (volume) {
            if (volume->size() > KRO_MAX_LABEL_LENGTH)
                throw py::value_error("the volume name is longer than 511 characters");
            volume->copy(name.data(), volume->size());
        }
        // protect None gives -1, True gives 1 and False gives 0.
        const int check = protect ? (*protect ? 1 : 0) : -1;
        call([&](kro_descriptor d) {
            return kro_verify_vol_label(d, volume ? type : KRO_DONTCHECK_HEADER, name.data(),
                                        time_out, check);
        });
    }

  private:
    std::mutex mutex_;
    kro_descriptor d_;
    std::string name_;
};

// Opens through the library without the interpreter lock: a busy drive
// may keep the open waiting.
std::unique_ptr<Drive> opened(const std::string &name, kro_descriptor (*open)(void *),
                              void *arguments) {
    // The failure is read on the opening thread, right after open fails and while the interpreter
    // lock is released. It is thrown only after the lock is taken back at the end of the block,
    // and the Drive is built with the lock held.
    kro_descriptor d = nullptr;
    Failure failure{};
    {
        py::gil_scoped_release unlocked;
        d = open(arguments);
        if (d == nullptr)
            failure = last_failure();
    }
    if (d == nullptr)
        throw failure;
    return std::make_unique<Drive>(d, name);
}

} // namespace

PYBIND11_MODULE(_kro, m) {
    m.doc() = "The library's calls behind the package kro; use kro, not this module.";

    // rethrow_exception recovers the stored exception's type. Anything but a Failure leaves the
    // lambda still thrown, and pybind11 passes it to its other translators.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const Failure &f) {
            // Until the package has set its factory, a failure is raised as RuntimeError with the
            // library's message.
            if (make_error == nullptr) {
                PyErr_SetString(PyExc_RuntimeError, f.message.c_str());
                return;
            }
            // The factory's result is raised as an instance of its own type, so the factory
            // decides the subclass from the number and name.
            py::object error = (*make_error)(f.code, code_name(f.code), f.message);
            PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(error.ptr())), error.ptr());
        }
    });
    m.def(
        "_set_error_factory",
        [](py::object factory) {
            // The holder is allocated once and never freed, so it is never destroyed after the
            // interpreter has gone. Later calls only replace the callable it holds.
            if (make_error == nullptr)
                make_error = new py::object();
            *make_error = std::move(factory);
        },
        "Sets the callable (number, name, message) -> exception for failures.");

    py::class_<Status>(m, "Status", "The drive's state as the tape driver reports it.")
        .def_readonly("bot", &Status::bot, "At the beginning of the tape.")
        .def_readonly("eot", &Status::eot, "At the end of the tape.")
        .def_readonly("early_warning", &Status::early_warning, "Past the early warning.")
        .def_readonly("write_protected", &Status::write_protected, "The tape is write-protected.")
        .def_readonly("online", &Status::online, "A tape is loaded and ready.")
        .def_readonly("busy", &Status::busy, "Another holder has the drive; nothing else is known.")
        .def_readonly("file", &Status::file, "File number the driver counts; -1 unknown.")
        .def_readonly("block", &Status::block, "Block number within the file; -1 unknown.")
        .def_readonly("partition", &Status::partition, "The current partition.")
        .def_readonly("density_code", &Status::density_code,
                      "Density code of the tape; 0 the drive's default.")
        .def_readonly("block_size", &Status::block_size, "The driver's block size; 0 variable.")
        .def("__repr__", [](const Status &s) {
            return py::str("Status(bot={}, eot={}, early_warning={}, write_protected={}, "
                           "online={}, busy={}, file={}, block={}, partition={}, "
                           "density_code={}, block_size={})")
                .format(s.bot, s.eot, s.early_warning, s.write_protected, s.online, s.busy,
                        s.file, s.block, s.partition, s.density_code, s.block_size);
        });

    // Drive objects come from open and open_logical, whose unique_ptr hands ownership of the Drive
    // to the Python object.
    py::class_<Drive>(m, "Drive", R"(An open tape drive (kro.open, kro.open_logical).

It owns the library's descriptor: close() closes it, and so does the end of
a with block or the drive's collection, with the file marks the library owes
after writing. Each call that moves the tape or data releases the
interpreter lock; one thread at a time uses a drive (others wait).)")
        .def("__enter__", [](py::object self) { return self; }, "Returns the drive.")
        .def(
            "__exit__",
            [](Drive &drive, py::args) {
                // Returning False lets an exception from the with block propagate; a failing close
                // raises from __exit__ instead.
                drive.close();
                return false;
            },
            "Closes the drive.")
        .def_property_readonly("name", &Drive::name, "The device name the drive was opened by.")
        .def_property_readonly("closed", &Drive::closed, "True once the drive is closed.")
        .def("close", &Drive::close,
             "Closes the drive; the library first writes the file marks it owes. Closing a "
             "closed drive does nothing.")
        .def("read", &Drive::read, py::arg("size"),
             "Reads the next block, of at most size bytes, and returns it; b'' when a file mark "
             "was read. Raises BlankTape past the end of the data.")
        .def("readinto", &Drive::readinto, py::arg("buffer"),
             "Reads the next block into the writable buffer (bytearray, memoryview, mmap, "
             "array, ...) without copying it; returns its length, 0 for a file mark.")
        .def("write", &Drive::write, py::arg("data"),
             "Writes the bytes-like data as one block without copying it; returns the bytes "
             "written. Raises EndOfMedium at the end of the tape.")
        .def("write_filemark", &Drive::write_filemark, py::arg("count") = 1,
             "Writes count file marks.")
        .def(
            "skip_filemarks",
            [](Drive &drive, int n) {
                drive.call([&](kro_descriptor d) { return kro_skip_fm(d, n); });
            },
            py::arg("count"),
            "Moves over count file marks, backwards when count is negative.")
        .def(
            "skip_records",
            [](Drive &drive, int n) {
                drive.call([&](kro_descriptor d) { return kro_skip_rec(d, n); });
            },
            py::arg("count"), "Moves over count blocks, backwards when count is negative.")
        .def("rewind", [](Drive &drive) { drive.call(kro_rewind); }, "Rewinds the tape.")
        .def("unload", [](Drive &drive) { drive.call(kro_unload); },
             "Rewinds the tape and takes it out of the drive.")
        .def(
            "locate",
            [](Drive &drive, int block, std::optional<int> partition) {
                // Without a partition, kro_scsi_locate moves within the current partition; with
                // one, kro_locate_part is given that partition as well.
                drive.call([&](kro_descriptor d) {
                    return partition ? kro_locate_part(d, block, *partition)
                                     : kro_scsi_locate(d, block);
                });
            },
            py::arg("block"), py::arg("partition") = py::none(),
            "Locates logical block `block` (blocks and file marks counted from the start of "
            "the partition), in the current partition or in `partition`.")
        .def("status", &Drive::status, "The drive's status as the tape driver reports it.")
        .def("position", &Drive::position,
             "(file, block): the file number and the block within it as the library counts "
             "them. Raises Error (KRO_ELOST) when the position is not known.")
        .def("stats", &Drive::stats,
             "The statistics the library collects from the drive, as a dict by the library's "
             "names; whole numbers are ints, other values text.")
        .def("partitions", &Drive::partitions,
             "The sizes in megabytes of the tape's partitions, partition 0 first.")
        .def("label", &Drive::label, py::arg("volume"), py::arg("type") = KRO_ANSI_HEADER,
             "Rewinds and writes a volume label of the given type (ANSI_LABEL, TEXT_LABEL, "
             "TAR_LABEL, CPIO_LABEL) as the first file, leaving the tape at the second.")
        .def("verify_label", &Drive::verify_label, py::arg("volume") = py::none(),
             py::arg("type") = KRO_ANSI_HEADER, py::arg("time_out") = 0,
             py::arg("protect") = py::none(),
             "Rewinds and checks the volume label: its type and name (volume None checks "
             "neither) and, with protect True or False, the write protection. Raises "
             "WrongVolume, WriteProtected, NoTape, ...");

    m.def(
        "open",
        [](const std::string &name, bool read_only) {
            // Args holds references to this lambda's parameters, which stay valid because opened
            // runs the open before it returns. A capture-free lambda converts to the plain
            // function pointer opened takes, so the arguments travel through the void pointer;
            // read_only becomes 1 or 0.
            struct Args {
                const std::string &name;
                int read_only;
            } args{name, read_only ? 1 : 0};
            return opened(
                name,
                [](void *a) {
                    auto *args = static_cast<Args *>(a);
                    return kro_open(args->name.c_str(), args->read_only);
                },
                &args);
        },
        py::arg("name"), py::arg("read_only") = false,
        "Opens the drive whose device file is name ('/dev/nst0'), identified by asking it; "
        "read_only refuses every write. Returns a Drive.");
    m.def(
        "open_logical",
        [](const std::string &name, const std::string &drive_id, std::optional<std::string> os,
           bool read_only) {
            struct Args {
                const std::string &name;
                const std::string &drive_id;
                const std::optional<std::string> &os;
                int read_only;
            } args{name, drive_id, os, read_only ? 1 : 0};
            return opened(
                name,
                [](void *a) {
                    auto *args = static_cast<Args *>(a);
                    // With os None, kro_get_os() supplies the system, and it is called on the
                    // opening thread without the interpreter lock.
                    const char *os = args->os ? args->os->c_str() : kro_get_os();
                    return kro_open_logical(args->name.c_str(), os, args->drive_id.c_str(),
                                            args->read_only);
                },
                &args);
        },
        py::arg("name"), py::arg("drive_id") = "", py::arg("os") = py::none(),
        py::arg("read_only") = false,
        "Opens the drive behind name as the drive whose identifier starts with drive_id "
        "('' any) on system os (None: the running one), without asking the drive who it is. "
        "Returns a Drive.");
}

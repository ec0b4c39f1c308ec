// The tamblin extension module: Fileblocks from Python on the C++ layer. Records and keys are
// bytes (a key may be given as str, taken as UTF-8); a record is the caller's record_length
// bytes, else 10510. Every failure of the engine raises tamblin.Error with its code, its class
// and the engine's message; a key that is not there is no failure: Index.find gives None.
//
// The engine starts at the first open, create or rebuild (tamblin.start sets the page buffer
// first if wanted) and stops when the interpreter exits, closing what is still open.
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <vector>

#include <tamblin/tamblin.hpp>

namespace py = pybind11;
namespace tc = tamblin::cxx;

namespace {

// Assigned while the module initialises, before a binding can run, since Raise calls it to build
// its exceptions.
py::object gErrorClass;
// Holds a value while the engine runs: EnsureEngine fills it and the exit hook empties it.
std::optional<tc::Engine> gEngine;

// Builds the exception instance by hand so that it can carry the extra attributes, makes it
// Python's current error, then throws error_already_set, which picks that error up and hands it
// back to Python where the binding returns.
[[noreturn]] void Raise(const tc::Status& s) {
  py::object e = gErrorClass(s.ToString());
  e.attr("code") = static_cast<int>(s.Code());
  e.attr("error_class") = static_cast<int>(s.Class());
  e.attr("message") = s.Message();
  PyErr_SetObject(gErrorClass.ptr(), e.ptr());
  throw py::error_already_set();
}

void Check(const tc::Status& s) {
  if (!s.Ok()) Raise(s);
}

// Unwraps a Result or raises its status. The Result comes by value and its content is moved out,
// so callers pass a temporary or std::move a named one.
template <typename T>
T Take(tc::Result<T> r) {
  if (!r) Raise(r.Status());
  return std::move(*r);
}

// The size counts only for the call that starts the engine; with one running it is ignored. The
// default is 4 << 20 = 4194304 bytes. If the start fails, Take throws before emplace runs, so
// gEngine stays empty and the next call tries again.
void EnsureEngine(std::size_t bytes = std::size_t{4} << 20) {
  if (!gEngine) gEngine.emplace(Take(tc::Engine::Start({.PageBufferBytes = bytes})));
}

// The span borrows the memory of the bytes object, which must stay alive as long as the span is in
// use.
std::span<const std::byte> BytesView(const py::bytes& b) {
  std::string_view v = b;  // no copy: a view of the bytes object
  return std::as_bytes(std::span(v.data(), v.size()));
}

// Copies the data, so the result does not depend on the span's memory afterwards.
py::bytes ToBytes(std::span<const std::byte> s) {
  return {reinterpret_cast<const char*>(s.data()), s.size()};
}

// A key from bytes or str; more than 30 bytes is refused (10125).
tc::Key KeyOf(const py::object& o) {
  // A str is measured by its UTF-8 bytes, not its characters: sixteen two-byte letters make 32
  // bytes and are refused.
  std::string text = py::isinstance<py::str>(o) ? o.cast<std::string>()
                                                : std::string(o.cast<py::bytes>());
  auto key = tc::Key::Make(std::string_view(text));
  if (!key) Raise(key.Status());
  return *key;
}

// Index layouts from key lengths or (key length, allow duplicates) pairs.
tc::Layout LayoutOf(std::size_t recordLength, const py::list& indexes) {
  tc::Layout layout{recordLength, {}};
  for (py::handle i : indexes) {
    if (py::isinstance<py::tuple>(i)) {
      auto t = i.cast<py::tuple>();
      // The size is tested first, so t[1] is read only when it exists: (12,) gives {12, false} and
      // (12, True) gives {12, true}. A key length that does not fit in 8 bits fails the cast
      // instead of wrapping.
      layout.Indexes.push_back({t[0].cast<std::uint8_t>(), t.size() > 1 && t[1].cast<bool>()});
    } else {
      layout.Indexes.push_back({i.cast<std::uint8_t>(), false});
    }
  }
  return layout;
}

// Fileblock, Index and Batch as Python sees them: the Index and the Batch keep their Fileblock
// alive.
struct PyFileblock {
  tc::Fileblock Fb;
  // Raises InvalidFileblock when the Fileblock is already closed. Closing and is_open use Fb
  // directly instead, because they have to work on a closed one too.
  tc::Fileblock& Open() {
    if (!Fb.IsOpen()) Raise(tc::Status(tamblin::InvalidFileblock));
    return Fb;
  }
};

// Stores only the owner and the number. Get makes the layer's Index anew for each call and goes
// through Open, so an Index kept past the close raises an error.
struct PyIndex {
  std::shared_ptr<PyFileblock> Owner;
  tamblin::KeyNumber K;
  tc::Index Get() const { return Owner->Open().Index(K); }
};

// Iteration over a key range: (ref, key) pairs, with a cursor of its own.
struct PyRange {
  // Declared before Cursor and so destroyed after it: the cursor goes while its Fileblock still
  // exists.
  std::shared_ptr<PyFileblock> Owner;
  tc::Cursor Cursor;
  std::optional<tc::Key> Lo, Hi;
  bool Started = false;

  // The first call places the cursor, at Lo if there is one and otherwise at the first entry;
  // later calls step on from there. A cursor that is no longer valid after a successful move means
  // the end of the index, not an error.
  py::tuple Next() {
    tc::Status s = !Started ? (Lo ? Cursor.Seek(*Lo) : Cursor.SeekFirst()) : Cursor.Next();
    Started = true;
    Check(s);
    if (!Cursor.Valid()) throw py::stop_iteration();
    // With Hi "AB", the key "ABZ" is cut to "AB" and still returned, while "AC" ends the
    // iteration. A key shorter than Hi is compared whole.
    tc::Key key = Cursor.Key();
    // As the layer's ranges read: the key's first hi.Size() bytes not greater than hi.
    if (Hi && tc::Key(key.View().substr(0, std::min(key.Size(), Hi->Size()))) > *Hi)
      throw py::stop_iteration();
    return py::make_tuple(Cursor.Ref(), ToBytes(key.Bytes()));
  }
};

// Batch is empty until __enter__ begins it and again after __exit__. It is declared after Owner,
// so an unfinished batch is destroyed before its hold on the Fileblock is released.
struct PyBatch {
  std::shared_ptr<PyFileblock> Owner;
  std::optional<tc::Batch> Batch;
};

// The shared_ptr matches the holder type the class is registered with, so Python's object and the
// Index, Range and Batch objects share one owner count.
std::shared_ptr<PyFileblock> Opened(tc::Result<tc::Fileblock> fb) {
  return std::make_shared<PyFileblock>(PyFileblock{Take(std::move(fb))});
}

}  // namespace

PYBIND11_MODULE(tamblin, m) {
  m.doc() = "Tamblin Fileblocks: fixed-length records with up to 100 B-tree indexes";
  // Derived from RuntimeError, so Python code that catches RuntimeError also catches the engine's
  // failures.
  gErrorClass = py::reinterpret_borrow<py::object>(
      PyErr_NewExceptionWithDoc("tamblin.Error", "A failure of the engine: .code, .error_class, .message",
                                PyExc_RuntimeError, nullptr));
  m.attr("Error") = gErrorClass;
  // Python runs this hook while the interpreter still works. The status of Stop is dropped, as no
  // caller is left to receive it, and emptying gEngine leaves its static destructor nothing to do.
  py::module_::import("atexit").attr("register")(py::cpp_function([] {
    if (gEngine) (void)gEngine->Stop();
    gEngine.reset();
  }));

  m.def("start", [](std::size_t bytes) {
    // A running engine keeps its page buffer, so a second start raises rather than silently
    // ignoring the size, as EnsureEngine alone would.
    if (gEngine) Raise(tc::Status(tamblin::AlreadyInitialised));
    EnsureEngine(bytes);
  }, py::arg("page_buffer_bytes") = std::size_t{4} << 20,
     "Starts the engine with a page buffer of this size (else the first open starts it).");

  py::class_<PyFileblock, std::shared_ptr<PyFileblock>> fb(m, "Fileblock");
  m.def("open", [](const std::string& path, bool saveMode, bool readOnly) {
    EnsureEngine();
    return Opened(tc::Fileblock::Open(path, {.ReadOnly = readOnly, .SaveMode = saveMode}));
  }, py::arg("path"), py::arg("save_mode") = false, py::arg("read_only") = false);
  m.def("create", [](const std::string& path, std::size_t recordLength, const py::list& indexes,
                     bool saveMode) {
    EnsureEngine();
    return Opened(tc::Fileblock::Create(path, LayoutOf(recordLength, indexes), {.SaveMode = saveMode}));
  }, py::arg("path"), py::arg("record_length"), py::arg("indexes"), py::arg("save_mode") = false,
     "Makes a new Fileblock (replacing one there) and opens it; indexes are key lengths or "
     "(key length, allow duplicates) pairs.");
  m.def("rebuild", [](const std::string& path, std::size_t recordLength, const py::list& indexes,
                      const std::function<py::object(py::bytes, int)>& keyBuilder) {
    EnsureEngine();
    Check(tc::Rebuild(path, LayoutOf(recordLength, indexes),
                      [&](std::span<const std::byte> record, tamblin::KeyNumber k) {
                        // key_builder gets its own copy of the record and may keep it. Its answer
                        // passes through KeyOf, so it may be bytes or str and obeys the same
                        // length limit.
                        return KeyOf(keyBuilder(ToBytes(record), k));
                      }));
  }, py::arg("path"), py::arg("record_length"), py::arg("indexes"), py::arg("key_builder"),
     "Rebuilds a closed Fileblock from its records: key_builder(record, k) gives the key of "
     "the record in index k.");

  fb.def("__enter__", [](std::shared_ptr<PyFileblock> self) { return self; })
      .def("__exit__", [](PyFileblock& self, py::args) {
        // The block may have closed the Fileblock itself, which is no error. Returning false lets
        // an exception from the block go on.
        if (self.Fb.IsOpen()) Check(self.Fb.Close());
        return false;
      })
      .def("close", [](PyFileblock& self) { if (self.Fb.IsOpen()) Check(self.Fb.Close()); })
      .def("flush", [](PyFileblock& self) { Check(self.Open().Flush()); })
      .def_property_readonly("is_open", [](PyFileblock& self) { return self.Fb.IsOpen(); })
      .def_property_readonly("record_length", [](PyFileblock& self) { return self.Open().RecordSize(); })
      .def_property_readonly("index_count", [](PyFileblock& self) { return self.Open().IndexCount(); })
      .def_property_readonly("record_count", [](PyFileblock& self) { return Take(self.Open().RecordCount()); })
      .def("add", [](PyFileblock& self, const py::bytes& record) {
        return Take(self.Open().Add(BytesView(record)));
      }, py::arg("record"))
      .def("get", [](PyFileblock& self, tamblin::RecordRef ref) {
        return ToBytes(Take(self.Open().Get(ref)));
      }, py::arg("ref"))
      .def("put", [](PyFileblock& self, tamblin::RecordRef ref, const py::bytes& record) {
        Check(self.Open().Put(ref, BytesView(record)));
      }, py::arg("ref"), py::arg("record"))
      .def("delete", [](PyFileblock& self, tamblin::RecordRef ref) { Check(self.Open().Delete(ref)); },
           py::arg("ref"))
      .def("index", [](std::shared_ptr<PyFileblock> self, tamblin::KeyNumber k) {
        // Key numbers start at 1: with three indexes, 1 to 3 pass while 0 and 4 raise. Checking
        // here makes a bad number fail at this call, not at the first use of the Index.
        if (k < 1 || k > self->Open().IndexCount()) Raise(tc::Status(tamblin::InvalidKeyNumber));
        return PyIndex{std::move(self), k};
      }, py::arg("k"))
      .def("batch", [](std::shared_ptr<PyFileblock> self) { return PyBatch{std::move(self), {}}; },
           "A batch of changes (save mode) as a context manager: committed when the block ends "
           "normally, rolled back when it raises.")
      .def("verify", [](PyFileblock& self, bool records) {
        std::vector<std::string> found = tamblin::VerifyFileblock(
            self.Open().Raw(), records ? tamblin::VerifyScope::Records : tamblin::VerifyScope::Structure);
        // VerifyFileblock returns only its list, so its status is fetched separately, right after
        // the call.
        tc::Status s = tc::Status::FromEngine();
        // ConsistencyEndangered is let through so that the caller receives the list; for other
        // failures the list is dropped and the error raised.
        if (!s.Ok() && s.Code() != tamblin::ConsistencyEndangered) Raise(s);
        return found;
      }, py::arg("records") = false,
         "The violations found in the trees and free chains (and, with records, the data "
         "against every index); an empty list when the Fileblock is sound.");

  py::class_<PyIndex>(m, "Index")
      .def_property_readonly("number", [](const PyIndex& i) { return i.K; })
      .def("__len__", [](const PyIndex& i) { return Take(i.Get().Count()); })
      .def("add", [](const PyIndex& i, const py::object& key, tamblin::RecordRef ref) {
        Check(i.Get().Add(KeyOf(key), ref));
      }, py::arg("key"), py::arg("ref"))
      .def("delete", [](const PyIndex& i, const py::object& key, tamblin::RecordRef ref) {
        Check(i.Get().Delete(KeyOf(key), ref));
      }, py::arg("key"), py::arg("ref"))
      .def("find", [](const PyIndex& i, const py::object& key) -> py::object {
        auto ref = i.Get().Find(KeyOf(key));
        // Only a missing key becomes None; other failures go on to Take, which raises them.
        if (!ref && ref.Status().NotFound()) return py::none();
        return py::int_(Take(std::move(ref)));
      }, py::arg("key"), "The record of the first entry with exactly this key, or None.")
      .def("range", [](const PyIndex& i, const py::object& lo, const py::object& hi) {
        PyRange r{i.Owner, i.Get().Cursor(), {}, {}};
        // The bounds are converted now, so an unusable key raises at the call of range; the cursor
        // is not placed until the first __next__.
        if (!lo.is_none()) r.Lo = KeyOf(lo);
        if (!hi.is_none()) r.Hi = KeyOf(hi);
        return r;
      }, py::arg("lo") = py::none(), py::arg("hi") = py::none(),
         "(ref, key) from the first key not less than lo while the key's first len(hi) bytes "
         "are not greater than hi.")
      .def("__iter__", [](const PyIndex& i) { return PyRange{i.Owner, i.Get().Cursor(), {}, {}}; });

  // A Range is its own iterator, so a second loop over it goes on from where the first stopped;
  // iterating the Index again makes a new one.
  py::class_<PyRange>(m, "Range")
      .def("__iter__", [](PyRange& r) -> PyRange& { return r; }, py::return_value_policy::reference_internal)
      .def("__next__", &PyRange::Next);

  py::class_<PyBatch>(m, "Batch")
      .def("__enter__", [](PyBatch& b) -> PyBatch& {
        // The batch begins here, not in Fileblock.batch, so an object that is never entered starts
        // nothing.
        b.Batch.emplace(Take(b.Owner->Open().BeginBatch()));
        return b;
      }, py::return_value_policy::reference)
      .def("__exit__", [](PyBatch& b, const py::object& type, py::args) {
        std::optional<tc::Batch> batch = std::move(b.Batch);
        // Moving from an optional leaves it holding a moved-from value, so it is emptied
        // explicitly. This comes before the commit, so the object holds no batch even when the
        // commit raises.
        b.Batch.reset();
        if (!batch) return false;
        // type is None when the block ended normally. Otherwise the status of Abort is ignored, so
        // that the block's own exception reaches the caller and is not replaced by another.
        if (!type.is_none()) {
          (void)batch->Abort();
          return false;  // the exception goes on
        }
        auto report = batch->Commit();
        if (!report) Raise(report.Status());
        return false;
      })
      .def_property_readonly("refused", [](const PyBatch& b) { return b.Batch ? b.Batch->Refused() : 0; });
}

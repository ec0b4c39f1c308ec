// Tamblin for C++: the engine behind handles that close themselves, results that carry their
// failure, keys that refuse to be cut, cursors of one's own, batches that cannot be left open
// and rebuild hooks that are callables. Built on the public calls of <tamblin.h> alone.
//
//   namespace tc = tamblin::cxx;
//   auto engine = tc::Engine::Start({.PageBufferBytes = 1 << 20}).Value();
//   auto fb = tc::Fileblock::Create("/data/people/PEOPLE", {.RecordSize = 36, .Indexes = {{10}}});
//   if (!fb) return Report(fb.Status());
//   auto ref = fb->Add(tc::BytesOf(person));
//   if (auto s = fb->Index(1).Add("Smith", *ref); !s) ...
//   for (auto [ref, key] : fb->Index(1).Range("A", "M")) ...
#pragma once

// Status, Condition, Error and the error categories; Result<T>.
#include <tamblin/cxx/status.hpp>
#include <tamblin/cxx/result.hpp>

// Engine and EngineOptions: start-up and shut-down.
#include <tamblin/cxx/engine.hpp>

// Key, Entry, Cursor, Range, Index.
#include <tamblin/cxx/key.hpp>
#include <tamblin/cxx/cursor.hpp>
#include <tamblin/cxx/range.hpp>
#include <tamblin/cxx/index.hpp>

// Fileblock, Layout, OpenOptions; BytesOf, WritableBytesOf; Batch, BatchReport, CommitPolicy.
#include <tamblin/cxx/records.hpp>
#include <tamblin/cxx/batch.hpp>
#include <tamblin/cxx/fileblock.hpp>

// Rebuild, Reorganize and their callables.
#include <tamblin/cxx/rebuild.hpp>

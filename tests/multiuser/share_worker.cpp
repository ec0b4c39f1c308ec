// A program that works on a shared Fileblock for the multi-program tests, which start several
// of it at once. It checks the result of every call it makes, and prints what it leaves behind.
//
//   share_worker mix NAME ID COUNT    adds, deletes and reads COUNT times records "ID:i" with
//                                     the keys "ID-i" (index 1) and "gID%3" (index 2, which
//                                     allows duplicates); prints "live REF KEY" for each of
//                                     its records left
//   share_worker later NAME ID COUNT  the same, once a file GO exists
//   share_worker walk NAME ID COUNT   walks index 1 COUNT times from its first entry to its
//                                     last, checking the order and that each record matches
//                                     its key; every other walk under one read lock, the
//                                     others under a read lock for each step
//   share_worker hold NAME ID MODE    takes the Fileblock's lock (MODE "midway": and adds a
//                                     record; "open": only opens), prints "holding" and
//                                     waits to be killed
//   share_worker task NAME ID 0       prints its task number
//
// Every program prints "task N" once it has the Fileblock open, and "fail WHAT CODE" and exits
// 1 at the first call that does not answer as it should.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tamblin.h"

namespace {

using namespace tamblin;

constexpr std::int32_t RecordLength = 40;

[[noreturn]] void Fail(const std::string& what) {
  std::printf("fail %s %d\n", what.c_str(), EngineError);
  std::fflush(stdout);
  std::_Exit(1);
}

// Repeats a call while another program's lock refuses it (class 2), as callers are meant to.
template <typename Call>
bool Retry(Call call) {
  for (int attempt = 0; attempt < 4000; ++attempt) {
    call();
    if (EngineOk) return true;
    if (ErrorClass() != 2) return false;
    usleep(1000);
  }
  return false;
}

std::vector<std::uint8_t> RecordOf(const std::string& text) {
  std::vector<std::uint8_t> r(RecordLength, 0);
  for (std::size_t i = 0; i < text.size() && 4 + i < r.size(); ++i) r[4 + i] = static_cast<std::uint8_t>(text[i]);
  return r;
}

// "ID-i" from "ID:i": the key a record's text gives.
std::string KeyOfText(const std::vector<std::uint8_t>& record) {
  std::string text(record.begin() + 4, record.end());
  text = text.substr(0, text.find('\0'));
  auto colon = text.find(':');
  if (colon == std::string::npos) return "";
  text[colon] = '-';
  return text;
}

Fileblock Open(const std::string& name) {
  Fileblock fb = nullptr;
  if (!Retry([&] { OpenFileblock(fb, name, false, false, false, true); })) Fail("open");
  std::printf("task %u\n", TaskNumber(fb));
  std::fflush(stdout);
  return fb;
}

void Mix(Fileblock fb, int id, int count) {
  std::mt19937 random(static_cast<unsigned>(id) * 7919u + 1);
  std::map<RecordRef, std::string> live;
  const std::string group = "g" + std::to_string(id % 3);
  for (int i = 0; i < count; ++i) {
    const unsigned pick = random() % 10;
    // Half the changes run under the caller's own lock, the rest lock call by call.
    const bool bracket = random() % 2 == 0;
    if (bracket && !Retry([&] { LockFileblock(fb); })) Fail("lock");
    if (pick < 6 || live.empty()) {
      const std::string key = std::to_string(id) + "-" + std::to_string(i);
      auto record = RecordOf(std::to_string(id) + ":" + std::to_string(i));
      RecordRef ref = 0;
      if (!Retry([&] { AddRecord(fb, ref, record.data()); })) Fail("add record");
      if (!Retry([&] { AddKey(fb, 1, ref, key); })) Fail("add key " + key);
      if (!Retry([&] { AddKey(fb, 2, ref, group); })) Fail("add group key");
      live[ref] = key;
    } else {
      auto it = live.begin();
      std::advance(it, static_cast<long>(random() % live.size()));
      const RecordRef ref = it->first;
      const std::string key = it->second;
      if (pick < 8) {
        if (!Retry([&] { DeleteKey(fb, 1, ref, key); })) Fail("delete key " + key);
        if (!Retry([&] { DeleteKey(fb, 2, ref, group); })) Fail("delete group key");
        if (!Retry([&] { DeleteRecord(fb, ref); })) Fail("delete record");
        live.erase(it);
      } else {
        std::vector<std::uint8_t> record(RecordLength);
        if (!Retry([&] { GetRecord(fb, ref, record.data()); })) Fail("get record");
        if (KeyOfText(record) != key) Fail("record " + std::to_string(ref) + " changed under " + key);
        RecordRef found = 0;
        KeyString k = key;
        if (!Retry([&] {
              found = 0;
              k = key;
              SearchKey(fb, 1, found, k);
            }) ||
            found != ref)
          Fail("search " + key);
      }
    }
    if (bracket && !Retry([&] { UnlockFileblock(fb); })) Fail("unlock");
  }
  for (const auto& [ref, key] : live) std::printf("live %d %s\n", ref, key.c_str());
}

void Walk(Fileblock fb, int count) {
  for (int w = 0; w < count; ++w) {
    const bool locked = w % 2 == 0;
    if (locked && !Retry([&] { ReadLockFileblock(fb); })) Fail("read lock");
    RecordRef ref = 0, lastRef = 0;
    KeyString key, last;
    bool first = true;
    for (;;) {
      // Between two steps of a walk without its own lock the writer goes on: each step and the
      // read of its record are one read, under a read lock of the step's own.
      if (!locked && !Retry([&] { ReadLockFileblock(fb); })) Fail("read lock");
      RecordRef r = ref;
      KeyString k = key;
      if (!Retry([&] {
            r = ref;
            k = key;
            if (first) SearchKey(fb, 1, r, k);  // the first entry: the empty key's successor
            else NextKey(fb, 1, r, k);
          })) {
        if (EngineError == 10250 || EngineError == 10210 || EngineError == 10280) {  // the end
          if (!locked && !Retry([&] { UnlockFileblock(fb); })) Fail("unlock");
          break;
        }
        Fail("next key");
      }
      if (!first && CompareKeys(last, k, lastRef, r, true) >= 0)
        Fail("order " + last.Str() + " then " + k.Str());
      std::vector<std::uint8_t> record(RecordLength);
      if (!Retry([&] { GetRecord(fb, r, record.data()); })) Fail("get record");
      if (KeyOfText(record) != k.Str()) Fail("record " + std::to_string(r) + " under key " + k.Str());
      if (!locked && !Retry([&] { UnlockFileblock(fb); })) Fail("unlock");
      first = false;
      last = k;
      lastRef = r;
      ref = r;
      key = k;
    }
    if (locked && !Retry([&] { UnlockFileblock(fb); })) Fail("unlock");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  alarm(300);  // a program that hangs ends the test rather than holding it for ever
  const std::string mode = argv[1], name = argv[2], arg = argv[4];
  const int id = std::atoi(argv[3]);
  std::int64_t keepFree = static_cast<std::int64_t>(HeapFree()) - 200'000;
  InitEngine(MsNetShare, static_cast<std::int32_t>(std::min<std::int64_t>(keepFree, INT32_MAX)), 0);
  if (!EngineOk) Fail("init");
  Fileblock fb = Open(name);
  if (mode == "mix" || mode == "later") {
    while (mode == "later" && access("GO", F_OK) != 0) usleep(2000);
    Mix(fb, id, std::atoi(arg.c_str()));
  } else if (mode == "walk") {
    Walk(fb, std::atoi(arg.c_str()));
  } else if (mode == "hold") {
    if (arg != "open" && !Retry([&] { LockFileblock(fb); })) Fail("lock");
    if (arg == "midway") {
      auto record = RecordOf("held:0");
      RecordRef ref = 0;
      AddRecord(fb, ref, record.data());
      if (!EngineOk) Fail("add record");
    }
    std::printf("holding\n");
    std::fflush(stdout);
    pause();
  } else if (mode != "task") {
    return 2;
  }
  CloseFileblock(fb);
  if (!EngineOk) Fail("close");
  ExitEngine();
  std::printf("done\n");
  return 0;
}

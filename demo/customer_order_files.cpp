/*
 * Keeps the demo's customer and order files in step with index 1 of each, whose keys come from the
 * customer number. A DemoFile says which file is meant, so that both share the code for opening,
 * adding, updating and deleting. New record contents come from CustomerBuffer and OrderBuffer, and
 * a file must be opened before its other calls. A change runs with the Fileblock locked and tries
 * to take its earlier steps back when a later one fails.
 */
#include "demo/customer_order_files.h"

#include <cstring>
#include <string>
#include <vector>

#include "demo/ansi_text.h"
#include "demo/guarded_calls.h"
#include "demo/user_interface.h"
#include "fileblock/lifecycle.h"
#include "engine/locks.h"
#include "engine/records.h"
#include "engine/call_guard.h"
#include "index/keys.h"
#include "maintenance/rebuild.h"

namespace tamblin::demo {

Fileblock CustomerFileblock = nullptr;
Fileblock OrderFileblock = nullptr;
CustomerRecord CustomerBuffer = {};
OrderRecord OrderBuffer = {};

namespace {

// The text is upper-cased, so "ab12" and "AB12" give the same key, then cut to CustomerKeyLength.
// Key numbers other than 1 get a default key.
KeyString KeyFromCustomerNo(const char (&customerNo)[6], KeyNumber k) {
  KeyString key;
  if (k != 1) return key;
  std::string text = AnsiUpper(FieldText(customerNo));
  if (text.size() > CustomerKeyLength) text.resize(CustomerKeyLength);
  key.Assign(text);
  return key;
}

// What tells the customer file from the order file.
struct DemoFile {
  // A reference, so that opening through a DemoFile sets the global handle.
  Fileblock& Block;
  std::string_view Name;
  std::int32_t RecordLength;
  bool AllowDuplicates;
  BuildKeyFunction BuildKey;
  std::string_view CreateQuestion;
  std::uint8_t* Buffer;  // CustomerBuffer or OrderBuffer

  // The cast only satisfies the type of BuildKeyFunction: CustomerKey and OrderKey read the record
  // without changing it.
  KeyString KeyOf(const void* image) const { return BuildKey(const_cast<void*>(image), 1); }
};

DemoFile Customers() {
  return {CustomerFileblock, CustomerFileblockName, CustomerRecordLength, false, CustomerKey,
          "Customer data file does not exist. Create",
          reinterpret_cast<std::uint8_t*>(&CustomerBuffer)};
}

DemoFile Orders() {
  return {OrderFileblock, OrderFileblockName, OrderRecordLength, true, OrderKey,
          "Order data file does not exist. Create", reinterpret_cast<std::uint8_t*>(&OrderBuffer)};
}

// Unlocks; the result is `done` unless the unlock failed. After a failed step its error
// stays in the status.
bool UnlockAfter(Fileblock fb, bool done) {
  KeepStatus result;
  UnlockFileblock(fb);
  // A failed unlock is the error to report, in place of an earlier one.
  if (!EngineOk) return result.Drop(), false;
  if (done) result.Drop();
  return done;
}

bool OpenDemoFile(const DemoFile& f) {
  KeyDescription keys[MaxIndexes] = {};
  keys[0] = {CustomerKeyLength, f.AllowDuplicates};
  // A missing file is made or a defective index rebuilt, then the open is tried again. The loop
  // ends with an open file, a no from the user, a failed repair or another error.
  for (;;) {
    OpenFileblock(f.Block, f.Name, false, false, false, true);
    if (EngineOk) return true;
    if (EngineError == NeedsRebuild) {
      if (!AskUser("Index defective. Rebuild")) return false;
      RebuildFileblock(f.Name, f.RecordLength, 1, keys, f.BuildKey);
    } else if (EngineError == FileNotFound) {
      if (!AskUser(f.CreateQuestion)) return false;
      MakeFileblock(f.Name, f.RecordLength, 1, keys);
    } else {
      return false;
    }
    if (!EngineOk) return false;
  }
}

bool AddDemoRecord(const DemoFile& f, RecordRef& ref, KeyString& key) {
  Fileblock fb = f.Block;
  if (!LockFileblockOrAbort(fb)) return false;
  std::vector<std::uint8_t> copy(f.Buffer, f.Buffer + f.RecordLength);
  RecordRef newRef = 0;
  bool done = RetryOnLock([&] { AddRecord(fb, newRef, copy.data()); });
  KeyString newKey;
  if (done) {
    newKey = f.KeyOf(copy.data());
    done = RetryOnLock([&] { AddKey(fb, 1, newRef, newKey); });
    // A record without its key would be seen by nothing but a rebuild.
    if (!done) KeepingStatus([&] { DeleteRecord(fb, newRef); });
  }
  // The caller's variables change only when record and key are both in.
  if (done) {
    ref = newRef;
    key = newKey;
  }
  return UnlockAfter(fb, done);
}

bool UpdateDemoRecord(const DemoFile& f, const void* oldImage, RecordRef ref) {
  auto length = static_cast<std::size_t>(f.RecordLength);
  // Nothing was edited, so there is nothing to lock or write.
  if (std::memcmp(f.Buffer, oldImage, length) == 0) return true;
  Fileblock fb = f.Block;
  if (!LockFileblockOrAbort(fb)) return false;
  std::vector<std::uint8_t> current(length, 0);
  GetRecord(fb, ref, current.data(), false);
  // Unreadable, or deleted meanwhile (its FreeLink holds a chain link).
  if (!EngineOk || std::memcmp(current.data(), "\0\0\0\0", 4) != 0) return UnlockAfter(fb, false);
  // The stored record no longer matches what the edit started from; writing now would lose the
  // other change.
  if (std::memcmp(current.data(), oldImage, length) != 0) {
    // Unlocked first, so that others need not wait while the message is on the screen.
    UnlockAfter(fb, false);
    ShowMessage("The record has been changed in the meantime.", MessageCaption);
    return false;
  }
  std::vector<std::uint8_t> copy(f.Buffer, f.Buffer + length);
  bool done = RetryOnLock([&] { PutRecord(fb, ref, copy.data(), false); });
  if (done) {
    KeyString oldKey = f.KeyOf(current.data());
    KeyString newKey = f.KeyOf(copy.data());
    // Going from "a1" to "A1" changes the record but not its key, and the index is left alone.
    if (!(oldKey == newKey)) {
      bool oldKeyGone = RetryOnLock([&] { DeleteKey(fb, 1, ref, oldKey); });
      done = oldKeyGone && RetryOnLock([&] { AddKey(fb, 1, ref, newKey); });
      // Put back the old record and its key: the index must keep naming what the data holds.
      if (!done) {
        KeepingStatus([&] {
          // Only if the delete went through; otherwise the old entry is still there.
          if (oldKeyGone) AddKey(fb, 1, ref, oldKey);
          PutRecord(fb, ref, current.data(), false);
        });
      }
    }
  }
  return UnlockAfter(fb, done);
}

bool DeleteDemoRecord(const DemoFile& f, RecordRef ref) {
  Fileblock fb = f.Block;
  if (!LockFileblockOrAbort(fb)) return false;
  // The key is built from the buffer, so the buffer must hold the record as it is stored under
  // ref.
  KeyString key = f.KeyOf(f.Buffer);
  // The key goes first, so that no entry is left naming a record already deleted.
  bool done = RetryOnLock([&] { DeleteKey(fb, 1, ref, key); });
  if (done) {
    done = RetryOnLock([&] { DeleteRecord(fb, ref); });
    if (!done) KeepingStatus([&] { AddKey(fb, 1, ref, key); });
  }
  return UnlockAfter(fb, done);
}

}  // namespace

KeyString CustomerKey(void* record, KeyNumber k) {
  return KeyFromCustomerNo(static_cast<const CustomerRecord*>(record)->CustomerNo, k);
}

KeyString OrderKey(void* record, KeyNumber k) {
  return KeyFromCustomerNo(static_cast<const OrderRecord*>(record)->CustomerNo, k);
}

bool OpenCustomerFile() { return OpenDemoFile(Customers()); }
bool OpenOrderFile() { return OpenDemoFile(Orders()); }

bool AddCustomer(RecordRef& ref, KeyString& key) { return AddDemoRecord(Customers(), ref, key); }
bool AddOrder(RecordRef& ref, KeyString& key) { return AddDemoRecord(Orders(), ref, key); }

bool UpdateCustomer(const CustomerRecord& oldImage, RecordRef ref) {
  return UpdateDemoRecord(Customers(), &oldImage, ref);
}
bool UpdateOrder(const OrderRecord& oldImage, RecordRef ref) {
  return UpdateDemoRecord(Orders(), &oldImage, ref);
}

// The customer's orders stay in the order file.
bool DeleteCustomer(RecordRef ref) { return DeleteDemoRecord(Customers(), ref); }
bool DeleteOrder(RecordRef ref) { return DeleteDemoRecord(Orders(), ref); }

bool SearchCustomer(KeyString& key, RecordRef& ref) {
  KeyString found;
  RecordRef foundRef = 0;
  bool done = RetryOnLock([&] {
    // Set afresh for each try, because SearchKey may write to both.
    found = key;
    foundRef = 0;
    SearchKey(CustomerFileblock, 1, foundRef, found);
  });
  if (done) {
    // The entry found can have a greater key than the one asked for, so the caller must compare
    // the two.
    key = found;
    ref = foundRef;
  }
  return done;
}

}  // namespace tamblin::demo

// The demo's customer and order Fileblocks: their names and keys, opening them (creating or
// rebuilding on request), and the guarded add, update, delete and search.
//
// Every change locks the Fileblock, performs its engine calls (each repeated on request while
// a lock refuses it) and unlocks before it returns. A change that fails part-way undoes its
// earlier steps, so that the data file and the index always agree, and leaves the reason in
// EngineError.
#pragma once

#include <cstdint>
#include <string_view>

#include "demo/records.h"
#include "engine/types.h"
#include "index/key.h"

namespace tamblin::demo {

inline constexpr std::string_view CustomerFileblockName = "KALDACUS";
inline constexpr std::string_view OrderFileblockName = "KALDAORD";
inline constexpr std::int32_t CustomerRecordLength = sizeof(CustomerRecord);
inline constexpr std::int32_t OrderRecordLength = sizeof(OrderRecord);
inline constexpr int CustomerKeyLength = 5;  // also the order key: the customer's number

// The open Fileblocks (null until opened) and the working copies of the current records.
extern Fileblock CustomerFileblock;
extern Fileblock OrderFileblock;
extern CustomerRecord CustomerBuffer;
extern OrderRecord OrderBuffer;

// Key 1 of a record image: its CustomerNo in upper case, at most 5 characters. Any other
// key number gives the empty key. (Shaped as the rebuild's key builder.)
KeyString CustomerKey(void* record, KeyNumber k);
KeyString OrderKey(void* record, KeyNumber k);

// Open into CustomerFileblock / OrderFileblock; a missing Fileblock is created and one with
// a defective index rebuilt, each when the user agrees.
bool OpenCustomerFile();
bool OpenOrderFile();

// Add the record in the buffer; on success ref and key name the new entry.
bool AddCustomer(RecordRef& ref, KeyString& key);
bool AddOrder(RecordRef& ref, KeyString& key);

// Write the buffer over record `ref`, whose contents were `oldImage` when the edit began.
// Refused when the stored record no longer equals the old image.
bool UpdateCustomer(const CustomerRecord& oldImage, RecordRef ref);
bool UpdateOrder(const OrderRecord& oldImage, RecordRef ref);

// Delete record `ref`, whose contents are in the buffer (its key is built from the buffer).
bool DeleteCustomer(RecordRef ref);
bool DeleteOrder(RecordRef ref);

// The first customer key equal to or greater than `key`: key and ref are set on success.
bool SearchCustomer(KeyString& key, RecordRef& ref);

}  // namespace tamblin::demo

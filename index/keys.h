// The public key operations: insertion, deletion, search, sequential navigation,
// approximate positions and key counts.
#pragma once

#include <cstdint>

#include "engine/types.h"
#include "index/key.h"

namespace tamblin {

void AddKey(Fileblock fb, KeyNumber k, RecordRef ref, const KeyString& key);
void DeleteKey(Fileblock fb, KeyNumber k, RecordRef ref, const KeyString& key);

// Key and Ref are in/out: they hold the entry reached, and on entry to NextKey/PrevKey
// the entry last returned (used to re-find a position lost by changes of the index).
void NextKey(Fileblock fb, KeyNumber k, RecordRef& ref, KeyString& key);
void PrevKey(Fileblock fb, KeyNumber k, RecordRef& ref, KeyString& key);
void SearchKey(Fileblock fb, KeyNumber k, RecordRef& ref, KeyString& key);
void FindKeyAndRef(Fileblock fb, KeyNumber k, RecordRef& ref, KeyString& key,
                   std::int16_t direction);

std::int32_t UsedKeys(Fileblock fb, KeyNumber k);
void ApproxRelativePosition(Fileblock fb, KeyNumber k, std::uint16_t& relPos, std::uint16_t scale,
                            const KeyString& key, RecordRef ref);
void ApproxKeyAndRef(Fileblock fb, KeyNumber k, std::uint16_t relPos, std::uint16_t scale,
                     KeyString& key, RecordRef& ref);

}  // namespace tamblin

#pragma once

#include "UnitEntry.h"

#include <string>

// The record_id of an entry of the first schema, which was written without one: made from the
// entry's own fields, so that the same entry always gets the same id and an import of a record
// once more adds nothing. Name-based as a version 5 UUID is, with SHA-256 instead of SHA-1
// (RFC 9562 marks that as version 8): the first 16 bytes of the digest of a namespace of this
// tool's and the fields of the first schema, each given with its length.
std::string NameBasedRecordId(const SUnitEntry& entry);

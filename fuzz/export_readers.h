#pragma once

// Reads back what users and files see of the records: the JSON Lines and CSV exports, and the
// shapes of the record texts.

#include <string_view>

#include "model/record_store.h"

namespace fuzzdecoder {

bool validUtf8(std::string_view text);
// "CCYY-MM-DD hh:mm:ss" of byte numbers, the century and year side by side.
bool clockShape(std::string_view text);
// "DDd HHh MMm SSs" of byte numbers.
bool uptimeShape(std::string_view text);

// The JSON Lines of the store must give its records back, texts exactly and numbers bit for bit.
void checkJsonLines(const orvel2::RecordStore& store);
// The CSV of the store must hold each value as printf writes it with two decimals.
void checkCsv(const orvel2::RecordStore& store, std::string_view separator);

}  // namespace fuzzdecoder

#pragma once

#include <QString>

#include <functional>

namespace core {

// Fills a buffer with random bytes.
using RandomBytes = std::function<void(quint8* bytes, qsizetype count)>;

// The 64 characters identifiers are drawn from; a byte's low six bits index it.
inline constexpr char kIdentifierAlphabet[] = "useandom-26T198340PX75pxJACKVERYMINDBUSHWOLF_GQZbfghjklqvwyzrict";

// A new random identifier of `length` characters, one random byte per character.
// Without a source, bytes come from the system's cryptographically strong generator.
QString generateId(int length = 21, const RandomBytes& random = {});

} // namespace core

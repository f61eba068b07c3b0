/*
 * Builds a BERT WordPiece tokenizer from the JSON of tokenizer.json and tokenizer_config.json, and
 * turns text into token ids. fromJson checks that each stage is BERT's kind and fills the
 * vocabulary, the added tokens, the normaliser flags, the prefix and suffix ids and the length
 * limit. encode then scans the raw text for added tokens and hands each stretch between them to
 * encodeSection. encodeSection normalises the stretch with ICU and splits it on white space and
 * punctuation, then passes each word to encodeWord for greedy longest-match WordPiece. The prefix
 * ids come first and the suffix ids last, and the whole list is cut to m_maxLength.
 */
#include "categorization/embedding/WordPieceTokenizer.h"

#include "categorization/embedding/ModelError.h"
#include "categorization/embedding/ModelFiles.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace categorization::embedding {

namespace {

using Json = nlohmann::json;

// Declared noreturn so that callers need no return statement after it; it always ends by throwing
// through detail::throwDamaged.
[[noreturn]] void fail(const QString& file, const QString& reason)
{
    detail::throwDamaged(file, reason);
}

// Vocabulary keys are UTF-32 so that encodeWord can slice words by code point; the UTF-8 that JSON
// gives is converted through QString.
std::u32string toUtf32(const std::string& utf8)
{
    return QString::fromStdString(utf8).toStdU32String();
}

// BERT's Chinese characters: the CJK Unified Ideographs blocks and their extensions and the
// compatibility ideographs. Kana and Hangul are not among them: they are written with spaces.
bool isChineseCharacter(UChar32 c)
{
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF) ||
           (c >= 0x2A700 && c <= 0x2B73F) || (c >= 0x2B740 && c <= 0x2B81F) || (c >= 0x2B820 && c <= 0x2CEAF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

// Tab, newline and carriage return are control characters to Unicode, but they return false here
// so that the white-space test after this one turns them into spaces instead of dropping them.
bool isControl(UChar32 c)
{
    if (c == '\t' || c == '\n' || c == '\r') {
        return false;
    }
    // Format characters, private-use code points and lone surrogates are counted as control as
    // well, so clean_text drops them.
    switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
        return true;
    default:
        return false;
    }
}

bool isWhiteSpace(UChar32 c)
{
    // U+FEFF is a format character, so the clean-text pass drops it before this test is reached;
    // this matters in the word split, where it ends a word like a space.
    return u_isUWhiteSpace(c) || c == 0xFEFF;
}

// Unicode punctuation, and every ASCII character that is neither a letter, a digit nor a space:
// BERT splits "$", "+", "<", "=", ">", "^", "`", "|" and "~" off as it does punctuation.
bool isPunctuation(UChar32 c)
{
    // The four ASCII ranges are the printable characters from 0x21 to 0x7E that are not digits or
    // letters.
    if ((c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E)) {
        return true;
    }
    switch (u_charType(c)) {
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
        return true;
    default:
        return false;
    }
}

// QString and ICU both hold UTF-16, so the code units are handed across as they are; size() counts
// code units, not characters.
icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

// Looks a special token up by its text; a special token that the vocabulary lacks makes the file
// damaged instead of falling back to the unknown id.
std::int64_t tokenId(const std::unordered_map<std::u32string, std::int64_t>& vocabulary, const std::string& token,
                     const QString& file)
{
    const auto found = vocabulary.find(toUtf32(token));
    if (found == vocabulary.end()) {
        fail(file, QStringLiteral("the token %1 is not in the vocabulary").arg(QString::fromStdString(token)));
    }
    return found->second;
}

} // namespace

WordPieceTokenizer WordPieceTokenizer::fromFiles(const QString& tokenizerJsonPath, const QString& tokenizerConfigPath,
                                                 int maxPositions)
{
    // Reads both files and passes them to fromJson; the file names given here are the ones that
    // read errors report.
    return fromJson(detail::readModelFile(tokenizerJsonPath, QStringLiteral("tokenizer.json")),
                    detail::readModelFile(tokenizerConfigPath, QStringLiteral("tokenizer_config.json")), maxPositions);
}

WordPieceTokenizer WordPieceTokenizer::fromJson(const QByteArray& tokenizerJson, const QByteArray& tokenizerConfig,
                                                int maxPositions)
{
    const QString tokenizerFile = QStringLiteral("tokenizer.json");
    const QString configFile = QStringLiteral("tokenizer_config.json");
    // Both documents are parsed before the try block, so its catch only covers lookups in the JSON
    // that was already parsed.
    const Json json = detail::parseModelJson(tokenizerJson, tokenizerFile);
    const Json config = detail::parseModelJson(tokenizerConfig, configFile);
    WordPieceTokenizer tokenizer;
    try {
        const Json& model = json.at("model");
        // A missing type reads as an empty string and fails like any other type that is not
        // WordPiece.
        if (model.value("type", std::string()) != "WordPiece") {
            fail(tokenizerFile, QStringLiteral("the model is not WordPiece"));
        }
        // emplace keeps the first id when two pieces convert to the same UTF-32 key.
        for (const auto& [piece, id] : model.at("vocab").items()) {
            tokenizer.m_vocabulary.emplace(toUtf32(piece), id.get<std::int64_t>());
        }
        tokenizer.m_unknownId =
            tokenId(tokenizer.m_vocabulary, model.at("unk_token").get<std::string>(), tokenizerFile);
        // Pieces after the first in a word are looked up with this prefix, "##" by default:
        // "playing" may become "play" and "##ing".
        tokenizer.m_continuingPrefix = toUtf32(model.value("continuing_subword_prefix", std::string("##")));
        // encodeWord turns a word with more code points than this into one unknown id.
        tokenizer.m_maxInputCharsPerWord = model.value("max_input_chars_per_word", 100);

        if (json.contains("added_tokens") && json.at("added_tokens").is_array()) {
            for (const Json& token : json.at("added_tokens")) {
                const QString content = QString::fromStdString(token.at("content").get<std::string>());
                // Empty contents are skipped: an empty token would match at every position in
                // encode and never move i forward.
                if (!content.isEmpty()) {
                    tokenizer.m_addedTokens.emplace_back(content, token.at("id").get<std::int64_t>());
                }
            }
        }
        // Longest first, because encode takes the first token that matches, so a longer token wins
        // over a shorter one that begins it; stable_sort keeps the file's order among tokens of
        // equal length.
        std::stable_sort(tokenizer.m_addedTokens.begin(), tokenizer.m_addedTokens.end(),
                         [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });

        // value() with a null default makes an absent normalizer and an explicit null the same
        // case, and that case switches all normalisation off in the else branch.
        const Json normalizer = json.value("normalizer", Json());
        if (!normalizer.is_null()) {
            if (normalizer.value("type", std::string()) != "BertNormalizer") {
                fail(tokenizerFile, QStringLiteral("the normaliser is not BERT's"));
            }
            tokenizer.m_cleanText = normalizer.value("clean_text", true);
            tokenizer.m_chineseCharacters = normalizer.value("handle_chinese_chars", true);
            tokenizer.m_lowercase = normalizer.value("lowercase", true);
            // Unset, accents go with lower case.
            const Json strip = normalizer.value("strip_accents", Json());
            // With strip_accents null or absent, accents are stripped exactly when the text is
            // lowercased, so a model with lowercase false keeps "é".
            tokenizer.m_stripAccents = strip.is_boolean() ? strip.get<bool>() : tokenizer.m_lowercase;
        } else {
            tokenizer.m_cleanText = tokenizer.m_chineseCharacters = tokenizer.m_lowercase = false;
            tokenizer.m_stripAccents = false;
        }
        const Json preTokenizer = json.value("pre_tokenizer", Json());
        // An absent pre_tokenizer gives an empty type and fails too; encodeSection always splits
        // the BERT way, so no other kind is accepted.
        if (preTokenizer.value("type", std::string()) != "BertPreTokenizer") {
            fail(tokenizerFile, QStringLiteral("the pre-tokeniser is not BERT's"));
        }

        const Json post = json.value("post_processor", Json());
        // A post_processor that is not an object gives an empty type; only null then passes the
        // last check, and it leaves the prefix and suffix empty.
        const std::string postType = post.is_object() ? post.value("type", std::string()) : std::string();
        if (postType == "TemplateProcessing") {
            // The template's single list is walked in order: special tokens before the Sequence
            // piece go to m_prefix and those after it go to m_suffix. For "[CLS] $A [SEP]" the
            // prefix is the ids of [CLS] and the suffix the ids of [SEP].
            bool afterSequence = false;
            for (const Json& piece : post.at("single")) {
                if (piece.contains("Sequence")) {
                    afterSequence = true;
                    continue;
                }
                const std::string name = piece.at("SpecialToken").at("id").get<std::string>();
                // One special token may stand for several ids, and all of them are appended.
                const auto ids = post.at("special_tokens").at(name).at("ids").get<std::vector<std::int64_t>>();
                auto& target = afterSequence ? tokenizer.m_suffix : tokenizer.m_prefix;
                target.insert(target.end(), ids.begin(), ids.end());
            }
        } else if (postType == "BertProcessing") {
            // BertProcessing stores each token as a [text, id] pair; element 1 is the id.
            tokenizer.m_prefix = {post.at("cls").at(1).get<std::int64_t>()};
            tokenizer.m_suffix = {post.at("sep").at(1).get<std::int64_t>()};
        } else if (!post.is_null()) {
            fail(tokenizerFile, QStringLiteral("the post-processor is neither a template nor BERT's"));
        }

        const std::string padToken = config.value("pad_token", std::string("[PAD]"));
        const auto pad = tokenizer.m_vocabulary.find(toUtf32(padToken));
        // A pad token that is missing from the vocabulary falls back to id 0 instead of failing.
        tokenizer.m_padId = pad == tokenizer.m_vocabulary.end() ? 0 : pad->second;
    } catch (const Json::exception& error) {
        // Any key missing or of the wrong type in the lookups above is reported as damage to
        // tokenizer.json.
        fail(tokenizerFile, QString::fromStdString(error.what()));
    }

    // Some models give a huge number for "no limit"; the position table is the real one.
    double limit = std::numeric_limits<int>::max();
    if (config.contains("model_max_length") && config.at("model_max_length").is_number()) {
        // The value is read as a double so that a huge "no limit" number fits: 1e30 with
        // maxPositions 512 ends as 512.
        limit = config.at("model_max_length").get<double>();
    }
    limit = std::min(limit, static_cast<double>(maxPositions));
    // The limit must leave room for the prefix, the suffix and one token of text: with one [CLS]
    // id and one [SEP] id the minimum is 3.
    const auto minimum = static_cast<double>(tokenizer.m_prefix.size() + tokenizer.m_suffix.size() + 1);
    // The negated comparison also rejects a NaN limit.
    if (!(limit >= minimum)) {
        fail(configFile, QStringLiteral("model_max_length is too small"));
    }
    // Here limit lies between minimum and maxPositions, so the cast to int cannot overflow.
    tokenizer.m_maxLength = static_cast<int>(limit);
    return tokenizer;
}

std::vector<std::int64_t> WordPieceTokenizer::encode(const QString& text) const
{
    // Starts from a copy of the prefix ids, so [CLS] always leads.
    std::vector<std::int64_t> ids = m_prefix;
    // Special tokens written in the text count as themselves; the text between them is
    // normalised and split on its own.
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        // At each position the longest added token that starts there wins, because m_addedTokens
        // is sorted longest first.
        const auto match = std::find_if(m_addedTokens.begin(), m_addedTokens.end(), [&](const auto& token) {
            return QStringView(text).mid(i).startsWith(token.first);
        });
        if (match == m_addedTokens.end()) {
            ++i;
            continue;
        }
        // Encodes the ordinary text before the match first, so that normalisation never sees the
        // special token's characters and the ids stay in text order.
        if (i > start) {
            encodeSection(text.mid(start, i - start), ids);
        }
        ids.push_back(match->second);
        // Steps past the token; i and start count UTF-16 code units, as QString sizes do.
        i += match->first.size();
        start = i;
    }
    // Covers the text after the last special token, or the whole text when none matched.
    if (start < text.size()) {
        encodeSection(text.mid(start), ids);
    }
    ids.insert(ids.end(), m_suffix.begin(), m_suffix.end());
    // Cut as transformers.js cuts, after the special tokens: a text over the limit loses its
    // [SEP] with its tail, so that its vector is the one the original runtime gives.
    if (ids.size() > static_cast<size_t>(m_maxLength)) {
        // With a maxLength of 512 and 600 ids, the last 88 ids are dropped, and the suffix is
        // among them.
        ids.resize(static_cast<size_t>(m_maxLength));
    }
    return ids;
}

void WordPieceTokenizer::encodeSection(const QString& section, std::vector<std::int64_t>& ids) const
{
    // Reads code points with char32At and advances by U16_LENGTH, so a surrogate pair counts as
    // one character.
    const icu::UnicodeString raw = toIcu(section);
    icu::UnicodeString text;
    for (int32_t i = 0; i < raw.length();) {
        const UChar32 c = raw.char32At(i);
        i += U16_LENGTH(c);
        if (m_cleanText) {
            // Clean text drops NUL, U+FFFD and control characters, and turns every white-space
            // character into one plain space.
            if (c == 0 || c == 0xFFFD || isControl(c)) {
                continue;
            }
            if (isWhiteSpace(c)) {
                text.append(UChar(' '));
                continue;
            }
        }
        if (m_chineseCharacters && isChineseCharacter(c)) {
            // Spacing each ideograph makes it a word of its own in the split below, so "中文"
            // becomes two words.
            text.append(UChar(' ')).append(c).append(UChar(' '));
        } else {
            text.append(c);
        }
    }
    if (m_lowercase) {
        // The root locale keeps lowercasing free of language rules, such as Turkish dotless i.
        text.toLower(icu::Locale::getRoot());
    }
    if (m_stripAccents) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
        // NFD splits "é" into "e" and a combining acute accent; the loop below drops every
        // non-spacing mark, which leaves "e".
        icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(text, status) : text;
        if (U_FAILURE(status)) {
            // Without the NFD data accents cannot be stripped, so encoding stops instead of
            // producing other ids.
            throw ModelError("the Unicode decomposition data is missing");
        }
        text.remove();
        for (int32_t i = 0; i < decomposed.length();) {
            const UChar32 c = decomposed.char32At(i);
            i += U16_LENGTH(c);
            if (u_charType(c) != U_NON_SPACING_MARK) {
                text.append(c);
            }
        }
    }

    std::u32string word;
    // Splits on white space and punctuation: "hi, you" gives the words "hi", "," and "you", and
    // each punctuation character is a word of its own.
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        if (isWhiteSpace(c)) {
            encodeWord(word, ids);
            word.clear();
        } else if (isPunctuation(c)) {
            encodeWord(word, ids);
            word.assign(1, static_cast<char32_t>(c));
            encodeWord(word, ids);
            word.clear();
        } else {
            word.push_back(static_cast<char32_t>(c));
        }
    }
    // Handles the last word; encodeWord ignores an empty one.
    encodeWord(word, ids);
}

void WordPieceTokenizer::encodeWord(const std::u32string& word, std::vector<std::int64_t>& ids) const
{
    if (word.empty()) {
        return;
    }
    // The length is counted in code points, because word is UTF-32.
    if (word.size() > static_cast<size_t>(m_maxInputCharsPerWord)) {
        ids.push_back(m_unknownId);
        return;
    }
    // Greedy longest match from the left; one piece that matches nothing makes the whole word unknown.
    const size_t before = ids.size();
    // The ids already pushed stay below the index held in before, so a failure can take back only
    // this word's pieces.
    std::u32string candidate;
    size_t start = 0;
    while (start < word.size()) {
        size_t end = word.size();
        bool found = false;
        // Shrinks the candidate from the right until the vocabulary has it: with "un", "##aff" and
        // "##able" in the vocabulary and no longer match, "unaffable" gives those three pieces.
        while (start < end) {
            candidate = start > 0 ? m_continuingPrefix : std::u32string();
            candidate.append(word, start, end - start);
            const auto it = m_vocabulary.find(candidate);
            if (it != m_vocabulary.end()) {
                ids.push_back(it->second);
                found = true;
                break;
            }
            --end;
        }
        if (!found) {
            // A remainder that matches nothing replaces all of this word's pieces with one unknown
            // id.
            ids.resize(before);
            ids.push_back(m_unknownId);
            return;
        }
        // The next piece starts where this match ended.
        start = end;
    }
}

} // namespace categorization::embedding

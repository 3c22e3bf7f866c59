// Incremental parser of an HTTP response head, shared by the catalogue client and the stream start.
//
// Feed it the bytes as they arrive, in chunks of any size. A line ends at LF or NUL, the terminator
// is not part of it; the status code is the number behind the first space (read like atoi); a field line loses one trailing CR, its name is all
// before the first ":", its value all behind it less one leading space; a line without ":" is
// both name and value (less a leading space in the value); an empty line, or one holding only
// CR, ends the head. An interim answer (a well-formed status line with 100 to 199, but not 101:
// "HTTP/1.1 100 Continue", "103 Early Hints") is no answer to the request: its head is read over,
// fields and all, and the parser goes on with the head after it; the size limit counts every
// head. When the final head is complete, Feed reports how many bytes of that chunk belonged to
// the heads, so the byte after them is the first body byte.
//
//     ResponseHeadParser head(ResponseHeadParser::StreamOptions());
//     for (;;) {
//         const int got = recv(sock, buffer, sizeof buffer, 0);
//         if (got < 1) { head.EndOfInput(); break; }          // Truncated: closed within the head
//         const auto progress = head.Feed(buffer, got);
//         if (progress.state == ResponseHeadParser::State::NeedMore) continue;
//         if (progress.state == ResponseHeadParser::State::Complete) {
//             if (!head.StatusLineWellFormed() || head.Status() < 200 || head.Status() > 299) { /* refused */ }
//             body.append(buffer + progress.consumed, got - progress.consumed);   // first body bytes
//             // head.Chunked(): the body is in the chunked transfer coding (ChunkedBodyDecoder)
//         }
//         break;                                              // Malformed: over 16 KiB or no status line
//     }
//
// The client's options (the default) set no size limit and accept any status line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/http_types.h"

struct HeadParserOptions {
    std::size_t maxHeadBytes = 0;    // 0: no limit; otherwise a longer head is Malformed
    bool requireStatusLine = false;  // a status line that is not "HTTP/d.d ddd[ reason]" is Malformed
};

class ResponseHeadParser {
public:
    enum class State {
        NeedMore,   // the head goes on: feed the next chunk
        Complete,   // the empty line arrived; the fields are final
        Truncated,  // the input ended inside the head (EndOfInput); what arrived is kept
        Malformed,  // the options' limits were broken; nothing more is read
    };
    struct Progress {
        State state;
        std::size_t consumed;  // bytes of this chunk taken into the head
    };

    // Streams announce their head once: a refusal must be told from a stream within a bound.
    static constexpr std::size_t kStreamHeadLimit = 16 * 1024;
    static HeadParserOptions StreamOptions() { return {kStreamHeadLimit, true}; }

    explicit ResponseHeadParser(HeadParserOptions options = {});

    // Takes bytes up to the end of the head. Once the state is not NeedMore it takes none.
    Progress Feed(const char *data, std::size_t size);
    Progress Feed(std::string_view bytes) { return Feed(bytes.data(), bytes.size()); }

    // The connection ended: a line cut short is still taken (a status line for its code, a field
    // line when it holds bytes). Returns Truncated unless the head had already ended.
    State EndOfInput();

    State CurrentState() const { return m_state; }
    std::size_t HeadBytes() const { return m_headBytes; }        // interim heads included
    std::size_t InterimHeads() const { return m_interimHeads; }  // read over so far

    // 0 until a status line with a code behind its first space has been read.
    std::int32_t Status() const { return m_status; }
    // "HTTP/" digit "." digit, a space, three digits, and nothing or a space and a reason.
    bool StatusLineWellFormed() const { return m_statusWellFormed; }
    // The last transfer coding named by "Transfer-Encoding" fields (any letter case) is "chunked".
    bool Chunked() const { return m_chunked; }

    // Every field with all its values in arrival order, and with its last value only.
    const HeaderLists &FieldLists() const { return m_fieldLists; }
    const HeaderMap &LastValues() const { return m_lastValues; }
    HeaderLists TakeFieldLists() { return std::move(m_fieldLists); }
    HeaderMap TakeLastValues() { return std::move(m_lastValues); }

private:
    void EndLine();
    bool IsInterimAnswer() const;
    void StartNextHead();
    void TakeStatusLine();
    void TakeFieldLine();

    HeadParserOptions m_options;
    State m_state = State::NeedMore;
    bool m_inStatusLine = true;
    std::string m_line;
    std::size_t m_headBytes = 0;
    std::size_t m_interimHeads = 0;
    std::int32_t m_status = 0;
    bool m_statusWellFormed = false;
    bool m_chunked = false;
    HeaderLists m_fieldLists;
    HeaderMap m_lastValues;
};

// Whether fields of a complete head name "chunked" as the last transfer coding, as Chunked() tells.
// The lists keep no order between spellings of the name: with two spellings, either one ending in
// "chunked" counts, so that no chunked body is ever taken as it came.
bool AnnouncesChunkedCoding(const HeaderLists &fields);

// True for a status line of the form "HTTP/1.1 200 OK", a trailing CR allowed.
bool IsWellFormedStatusLine(std::string_view line);

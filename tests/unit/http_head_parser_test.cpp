// The response head parser, as the client reads heads and as the stream start checks them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/head_parser.h"

using State = ResponseHeadParser::State;

namespace {

// What the parser holds after the input has ended. consumed is summed over the pieces and stops at
// the end of the head.
struct Parsed {
    State state;
    std::size_t consumed;
    int status;
    // Holds each value of a repeated name in order of arrival, where last keeps the final one: two
    // Via fields give {"a", "b"} here and "b" there.
    HeaderLists lists;
    HeaderMap last;
};

// Feeds the text in pieces of the given size (0: all at once), then ends the input when the
// head is still open.
Parsed Parse(std::string_view text, std::size_t pieceSize = 0, HeadParserOptions options = {})
{
    ResponseHeadParser parser(options);
    std::size_t consumed = 0;
    std::size_t at = 0;
    // The body runs at least once, so an empty text is still fed before the input ends.
    do {
        const std::size_t size = pieceSize == 0 ? text.size() : std::min(pieceSize, text.size() - at);
        const auto progress = parser.Feed(text.substr(at, size));
        consumed += progress.consumed;
        at += size;
        // A finished parser may leave part of the piece untaken, as that part belongs to the body.
        // The remaining pieces are not fed.
        if (progress.state != State::NeedMore) {
            EXPECT_LE(progress.consumed, size);
            break;
        }
        // An open head takes the whole piece, so a caller never has to keep bytes and offer them
        // again.
        EXPECT_EQ(progress.consumed, size);
    } while (at < text.size());
    // Turns a head that is still open into Truncated and stores its cut line; a head already
    // complete stays so.
    parser.EndOfInput();
    return {parser.CurrentState(), consumed, parser.Status(), parser.FieldLists(), parser.LastValues()};
}

}  // namespace

TEST(HeadParser, StatusLines)
{
    // The number and the form are judged apart. The status is read leniently behind the first
    // space, so "ICY 200 OK" gives 200 and "HTTP/1.1 -5 OK" gives -5, yet neither line is well
    // formed. With nothing numeric there the status is 0.
    struct Case {
        const char *line;
        int status;
        bool wellFormed;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\n", 200, true},
        {"HTTP/1.0 404 Not Found\r\n", 404, true},
        {"HTTP/1.1 503\r\n", 503, true},
        {"HTTP/1.1 200 \r\n", 200, true},
        {"HTTP/1.1 200\n", 200, true},
        {"HTTP/1.1200 OK\r\n", 0, false},      // no space
        {"HTTP/1.1 OK 200\r\n", 0, false},     // letters behind the first space
        {"HTTP/1.1  200 OK\r\n", 200, false},  // atoi skips the second blank
        {"HTTP/1.1 2000 OK\r\n", 2000, false},
        {"HTTP/1.1 20 OK\r\n", 20, false},
        {"HTTP/1.1 -5 OK\r\n", -5, false},
        {"HTTP/1.1 200OK\r\n", 200, false},
        {"http/1.1 200 OK\r\n", 200, false},
        {"ICY 200 OK\r\n", 200, false},
        {"HTTP/2 200\r\n", 200, false},
        {"\r\n", 0, false},
        {"\n", 0, false},
        {"garbage\r\n", 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        ResponseHeadParser parser;
        // The line brings its own line end; the added CR LF is the empty line that closes the
        // head.
        parser.Feed(std::string(c.line) + "\r\n");
        // With the default options even garbage completes. The caller has to look at
        // StatusLineWellFormed itself.
        EXPECT_EQ(parser.CurrentState(), State::Complete);
        EXPECT_EQ(parser.Status(), c.status);
        EXPECT_EQ(parser.StatusLineWellFormed(), c.wellFormed);
        // The line goes in without its LF but with any CR still on it, so the function has to
        // accept "HTTP/1.1 503\r" as well as the bare form.
        EXPECT_EQ(IsWellFormedStatusLine(std::string_view(c.line).substr(0, std::string_view(c.line).find('\n'))),
                  c.wellFormed);
    }
}

TEST(HeadParser, FieldFormsAndLineEnds)
{
    struct Case {
        // A std::string with an explicit length where needed, since two heads contain NUL bytes
        // that would end a C string.
        std::string head;
        HeaderLists lists;
        HeaderMap last;
    };
    // One space at most is dropped behind the colon and nothing at the end: "Y:  a" gives " a" and
    // "Z: a " gives "a ". Of the line end only one CR goes, so "1\r\r\n" leaves "1\r", and a line
    // of two CRs is a field rather than the end of the head.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n",
         {{"Content-Type", {"application/json"}}},
         {{"Content-Type", "application/json"}}},
        {"HTTP/1.1 200 OK\r\nX:a\r\nY:  a\r\nZ: a \r\nW:\r\n\r\n",
         {{"W", {""}}, {"X", {"a"}}, {"Y", {" a"}}, {"Z", {"a "}}},
         {{"W", ""}, {"X", "a"}, {"Y", " a"}, {"Z", "a "}}},
        // Names stay untrimmed and case-sensitive; only the first ":" splits.
        {"HTTP/1.1 200 OK\r\nName : v\r\nname: w\r\nA: b: c\r\n\r\n",
         {{"A", {"b: c"}}, {"Name ", {"v"}}, {"name", {"w"}}},
         {{"A", "b: c"}, {"Name ", "v"}, {"name", "w"}}},
        // A line without ":" is name and value; a leading space leaves the value only.
        {"HTTP/1.1 200 OK\r\nGarbage\r\n Lead\r\n\r\n",
         {{" Lead", {"Lead"}}, {"Garbage", {"Garbage"}}},
         {{" Lead", "Lead"}, {"Garbage", "Garbage"}}},
        {"HTTP/1.1 200 OK\r\nVia: a\r\nVia: b\r\n\r\n", {{"Via", {"a", "b"}}}, {{"Via", "b"}}},
        // Bare LF, a lone LF or a lone CR LF end the head; only one CR is stripped.
        {"HTTP/1.1 200 OK\nA: 1\nB: 2\n\n", {{"A", {"1"}}, {"B", {"2"}}}, {{"A", "1"}, {"B", "2"}}},
        {"HTTP/1.1 200 OK\nA: 1\r\n\n", {{"A", {"1"}}}, {{"A", "1"}}},
        {"HTTP/1.1 200 OK\r\nA: 1\n\r\n", {{"A", {"1"}}}, {{"A", "1"}}},
        {"HTTP/1.1 200 OK\r\nA: 1\r\r\n\r\n", {{"A", {"1\r"}}}, {{"A", "1\r"}}},
        {"HTTP/1.1 200 OK\r\nA: x\ry\r\n\r\n", {{"A", {"x\ry"}}}, {{"A", "x\ry"}}},
        // NUL ends a line like LF.
        {std::string("HTTP/1.1 200 OK\0A: 1\0B: 2\0\0", 27), {{"A", {"1"}}, {"B", {"2"}}}, {{"A", "1"}, {"B", "2"}}},
        {std::string("HTTP/1.1 200 OK\r\nA: 1\r\n\0", 24), {{"A", {"1"}}}, {{"A", "1"}}},
        // An empty status line does not end the head: the next lines are fields.
        {"\r\nA: 1\r\n\r\n", {{"A", {"1"}}}, {{"A", "1"}}},
        {"HTTP/1.1 200 OK\r\n\r\n", {}, {}},
        {"HTTP/1.1 200 OK\n\n", {}, {}},
        {"HTTP/1.1 200 OK\r\n\r\r\n\r\n", {{"\r", {"\r"}}}, {{"\r", "\r"}}},  // one CR stripped, one left
        // Bytes from 0x80 up are kept as they are.
        {"HTTP/1.1 200 OK\r\nX-\xE5\x90\x8D: \xE5\x80\xA4\r\n\r\n",
         {{"X-\xE5\x90\x8D", {"\xE5\x80\xA4"}}},
         {{"X-\xE5\x90\x8D", "\xE5\x80\xA4"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.head);
        const Parsed parsed = Parse(c.head);
        EXPECT_EQ(parsed.state, State::Complete);
        // Shows where the head ended, not just that it did. Were the empty status line of "\r\nA:
        // 1\r\n\r\n" taken as the end, 2 bytes would be consumed instead of 10.
        EXPECT_EQ(parsed.consumed, c.head.size());
        EXPECT_EQ(parsed.lists, c.lists);
        EXPECT_EQ(parsed.last, c.last);
    }
}

TEST(HeadParser, InputEndingInsideTheHeadKeepsWhatArrived)
{
    struct Case {
        const char *text;
        int status;
        HeaderLists lists;
    };
    // The unfinished last line is handled as if it had ended, so "HTTP/1.1 20" yields status 20
    // and "B: tw" a shortened value. Only the Truncated state tells that these may be incomplete.
    const Case cases[] = {
        {"", 0, {}},
        {"HTTP/1.1 200 OK", 200, {}},  // status line cut short
        {"HTTP/1.1 20", 20, {}},
        {"HTTP/1.1 200 OK\r\n", 200, {}},
        {"HTTP/1.1 200 OK\r\nA: 1\r\nB: tw", 200, {{"A", {"1"}}, {"B", {"tw"}}}},  // cut line still stored
        {"HTTP/1.1 200 OK\r\nA: 1\r\nB: 2\r", 200, {{"A", {"1"}}, {"B", {"2"}}}},
        {"HTTP/1.1 200 OK\r\nA: 1\r\n\r", 200, {{"A", {"1"}}}},  // a lone CR is no field
        {"HTTP/1.1 404 Not Found\r\nGarbage", 404, {{"Garbage", {"Garbage"}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed parsed = Parse(c.text);
        // Also for no input at all, and for a final CR whose LF never came.
        EXPECT_EQ(parsed.state, State::Truncated);
        EXPECT_EQ(parsed.status, c.status);
        EXPECT_EQ(parsed.lists, c.lists);
    }
}

TEST(HeadParser, DetectsTheChunkedCoding)
{
    struct Case {
        const char *fields;
        bool chunked;
    };
    // The last coding over all Transfer-Encoding fields decides: "gzip, chunked" counts, "chunked,
    // gzip" does not, and a second field naming gzip undoes an earlier chunked. An empty element
    // after a comma is passed over. Unlike the cookie lookup, names and values match in any case.
    const Case cases[] = {
        {"Transfer-Encoding: chunked\r\n", true},
        {"transfer-encoding: CHUNKED\r\n", true},
        {"Transfer-Encoding:chunked \t\r\n", true},
        {"Transfer-Encoding: gzip, chunked\r\n", true},
        {"Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", true},
        {"Transfer-Encoding: chunked, \r\n", true},
        {"Transfer-Encoding: chunked, gzip\r\n", false},
        {"Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", false},
        {"Transfer-Encoding: xchunked\r\n", false},
        {"Transfer-Encoding: identity\r\n", false},
        {"Content-Type: chunked\r\n", false},
        {"X-Transfer-Encoding: chunked\r\n", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fields);
        ResponseHeadParser parser;
        // Each field text ends its own line, so the added CR LF closes the head, also when there
        // are no fields.
        parser.Feed(std::string("HTTP/1.1 200 OK\r\n") + c.fields + "\r\n");
        ASSERT_EQ(parser.CurrentState(), State::Complete);
        EXPECT_EQ(parser.Chunked(), c.chunked);
    }
}

TEST(HeadParser, SplitsHeadFromBodyAtEveryChunkBoundary)
{
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\nX: \r\nSet-Cookie: s=1; Path=/\r\n\r\n";
    // The body holds an empty line, a NUL and a second status line, which would all mean something
    // to a parser that read on past the head.
    const std::string body = std::string("\x47\x40\x00\x10\r\n\r\n\0\n", 10) + "HTTP/1.1 500 x\r\n\r\n";
    const std::string all = head + body;
    const HeaderLists expected{{"Content-Type", {"video/mp2t"}}, {"Set-Cookie", {"s=1; Path=/"}}, {"X", {""}}};

    for (std::size_t piece = 1; piece <= all.size(); ++piece) {
        SCOPED_TRACE(piece);
        ResponseHeadParser parser;
        std::string rest;
        // Feeding goes on after the head is complete, as a careless caller might; those calls must
        // consume nothing.
        for (std::size_t at = 0; at < all.size(); at += piece) {
            const std::string_view chunk = std::string_view(all).substr(at, piece);
            const auto progress = parser.Feed(chunk);
            // What Feed did not consume is body. In the piece where the head ends this is its
            // tail, in later pieces the whole piece.
            rest.append(chunk.substr(progress.consumed));
        }
        EXPECT_EQ(parser.CurrentState(), State::Complete);
        // Counted over all calls and not raised by the body bytes offered afterwards.
        EXPECT_EQ(parser.HeadBytes(), head.size());
        EXPECT_EQ(rest, body);
        EXPECT_EQ(parser.Status(), 200);
        EXPECT_EQ(parser.FieldLists(), expected);
    }
    // Two pieces, cut at every position.
    for (std::size_t cut = 0; cut <= all.size(); ++cut) {
        SCOPED_TRACE(cut);
        ResponseHeadParser parser;
        const auto first = parser.Feed(std::string_view(all).substr(0, cut));
        const auto second = parser.Feed(std::string_view(all).substr(cut));
        // With the cut behind the head, the first call takes all of it and the second 0 bytes.
        EXPECT_EQ(first.consumed + second.consumed, head.size());
        EXPECT_EQ(parser.FieldLists(), expected);
    }
}

TEST(HeadParser, StreamOptionsBoundTheHeadAndRequireAStatusLine)
{
    const HeadParserOptions stream = ResponseHeadParser::StreamOptions();
    const std::string start = "HTTP/1.1 200 OK\r\nX: ";
    const std::string end = "\r\n\r\n";
    const std::size_t limit = ResponseHeadParser::kStreamHeadLimit;
    // Filled so that the head with its closing empty line is exactly the limit: 20 bytes of start,
    // 16360 of filler and 4 of end.
    const std::string exact = start + std::string(limit - start.size() - end.size(), 'a') + end;
    // Pins the limit's value, so changing the constant fails here; the other checks would simply
    // move along with it.
    ASSERT_EQ(exact.size(), 16384u);

    // 0 feeds all at once; 4096 reaches the limit at the end of a piece, while 1000 reaches it
    // inside one.
    for (std::size_t piece : {std::size_t(0), std::size_t(1), std::size_t(1000), std::size_t(4096)}) {
        SCOPED_TRACE(piece);
        const Parsed fits = Parse(exact, piece, stream);
        EXPECT_EQ(fits.state, State::Complete);
        EXPECT_EQ(fits.consumed, limit);

        // One byte more makes 16385. Even when the end arrives in the same piece, the limit must
        // win over Complete.
        const std::string over = start + "b" + exact.substr(start.size());
        EXPECT_EQ(Parse(over, piece, stream).state, State::Malformed);
    }

    // Known to be too long as soon as 16 KiB have come without the end: no waiting for more.
    ResponseHeadParser waiting(stream);
    const std::string noEnd = start + std::string(limit, 'a');
    const auto progress = waiting.Feed(noEnd.substr(0, limit));
    // A head still open after 16384 bytes needs at least one more, so it cannot fit any longer.
    EXPECT_EQ(progress.state, State::Malformed);
    // The end arriving now does not revive the head: Malformed is final.
    EXPECT_EQ(waiting.Feed("\r\n\r\n").consumed, 0u);

    // The client sets no limit.
    EXPECT_EQ(Parse(start + std::string(100000, 'a') + end).state, State::Complete);

    // Not a status line: malformed as soon as the first line ends, whatever follows.
    const std::string notStatusLines[] = {"garbage\r\n", "\x47\x40\x11\x10\n", std::string("\x47\0", 2),
                                          "HTTP/1.1 OK\r\n"};
    for (const std::string &text : notStatusLines) {
        SCOPED_TRACE(text);
        ResponseHeadParser parser(stream);
        // The rest is a proper field and an empty line, so only the first line can be the cause.
        EXPECT_EQ(parser.Feed(text + "A: 1\r\n\r\n").state, State::Malformed);
        // The count stops behind the first line's end, be it CR LF, LF or NUL; the field behind it
        // was not read.
        EXPECT_EQ(parser.HeadBytes(), text.size());
    }
    // The stream options check the form of the status line, not its value, so an error status
    // still completes and is left to the caller.
    EXPECT_EQ(Parse("HTTP/1.1 503 Busy\r\nRetry-After: 1\r\n\r\n", 0, stream).state, State::Complete);
}

TEST(HeadParser, TakesNothingOnceFinished)
{
    ResponseHeadParser parser;
    // 17 bytes of status line and 2 of empty line; "body" is left over.
    EXPECT_EQ(parser.Feed("HTTP/1.1 200 OK\r\n\r\nbody").consumed, 19u);
    EXPECT_EQ(parser.Feed("A: 1\r\n\r\n").consumed, 0u);
    // The input ending after a complete head must not turn it into Truncated.
    EXPECT_EQ(parser.EndOfInput(), State::Complete);
    EXPECT_TRUE(parser.FieldLists().empty());
}

// "100 Continue" and the like come before the answer: their heads are read over, in both modes.
TEST(HeadParser, InterimAnswersAreReadOverUpToTheFinalHead)
{
    const std::string final = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
    const HeaderLists finalFields{{"Content-Type", {"application/json"}}};
    struct Case {
        const char *what;
        std::string heads;  // what the parser takes
        std::string after;  // what follows: the body
        State state;
        int status;
        std::size_t interims;
        HeaderLists lists;
        bool streamToo = true;  // the stream start's options read it the same
    };
    const Case cases[] = {
        {"100 Continue", "HTTP/1.1 100 Continue\r\n\r\n" + final, "[1]", State::Complete, 200, 1, finalFields},
        {"two, one with fields", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + final,
         "[1]", State::Complete, 200, 2, finalFields},
        {"bare line feeds", "HTTP/1.1 102\n\n" + final, "[1]", State::Complete, 200, 1, finalFields},
        {"199", "HTTP/1.0 199 X\r\n\r\nHTTP/1.0 404 Not Found\r\n\r\n", "", State::Complete, 404, 1, {}},
        {"a refusal after it",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 503 Busy\r\nRetry-After: 1\r\n\r\n",
         "",
         State::Complete,
         503,
         1,
         {{"Retry-After", {"1"}}}},
        // 101 switches protocols: for a client that asked for none, that is the answer.
        {"101 is final",
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n",
         final,
         State::Complete,
         101,
         0,
         {{"Upgrade", {"x"}}}},
        {"200 is final", final, "HTTP/1.1 100 Continue\r\n\r\n", State::Complete, 200, 0, finalFields},
        // Only a well-formed status line says it is an interim answer.
        {"1000", "HTTP/1.1 1000 X\r\n\r\n", final, State::Complete, 1000, 0, {}, false},
        {"not HTTP", "ICY 100 X\r\n\r\n", final, State::Complete, 100, 0, {}, false},
        {"closed after it", "HTTP/1.1 100 Continue\r\n\r\n", "", State::Truncated, 0, 1, {}},
        {"closed in the next", "HTTP/1.1 100 Continue\r\nX: 1\r\n\r\nHTTP/1.1 20", "", State::Truncated, 20, 1, {}},
    };
    for (const Case &c : cases) {
        for (const bool streamOptions : {false, true}) {
            if (streamOptions && !c.streamToo) continue;  // malformed there
            const HeadParserOptions options = streamOptions ? ResponseHeadParser::StreamOptions() : HeadParserOptions{};
            for (const std::size_t piece : {std::size_t(1), std::size_t(5), std::size_t(4096)}) {
                SCOPED_TRACE(std::string(c.what) + (streamOptions ? ", stream" : ", client") + ", pieces of " +
                             std::to_string(piece));
                const Parsed parsed = Parse(c.heads + c.after, piece, options);
                EXPECT_EQ(parsed.state, c.state);
                EXPECT_EQ(parsed.status, c.status);
                EXPECT_EQ(parsed.lists, c.lists);
                if (c.state == State::Complete) EXPECT_EQ(parsed.consumed, c.heads.size());  // the body follows
                ResponseHeadParser counted(options);
                counted.Feed(c.heads);
                EXPECT_EQ(counted.InterimHeads(), c.interims);
            }
        }
    }

    // The stream's bound counts the interim heads: a server cannot send them without end.
    std::string many;
    while (many.size() < ResponseHeadParser::kStreamHeadLimit)
        many += "HTTP/1.1 100 Continue\r\n\r\n";
    ResponseHeadParser stream(ResponseHeadParser::StreamOptions());
    EXPECT_EQ(stream.Feed(many + final).state, State::Malformed);
    EXPECT_EQ(stream.HeadBytes(), ResponseHeadParser::kStreamHeadLimit);
    ResponseHeadParser client;
    EXPECT_EQ(client.Feed(many + final).state, State::Complete);
    EXPECT_EQ(client.Status(), 200);
}

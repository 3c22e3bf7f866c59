/*
 * Feeds the answer's bytes to a head parser and translates the parser's state, plus the status
 * once the head is complete, into the verdict on the stream.
 */
#include "tuner/stream_head.h"

StreamAnswerHead::StreamAnswerHead() : m_parser(ResponseHeadParser::StreamOptions()) {}

std::size_t StreamAnswerHead::Take(const char *data, std::size_t size)
{
    return m_parser.Feed(data, size).consumed;
}

void StreamAnswerHead::ConnectionEnded()
{
    m_parser.EndOfInput();
}

StreamAnswerHead::Verdict StreamAnswerHead::CurrentVerdict() const
{
    switch (m_parser.CurrentState()) {
    case ResponseHeadParser::State::NeedMore:
        return Verdict::Pending;
    case ResponseHeadParser::State::Complete:
        // The stream options admit only well-formed status lines here.
        return m_parser.Status() >= 200 && m_parser.Status() <= 299 ? Verdict::Accepted : Verdict::Refused;
    case ResponseHeadParser::State::Truncated:
        return Verdict::Closed;
    case ResponseHeadParser::State::Malformed:
        break;
    }
    // Malformed breaks out to here, so each path through the function returns a verdict.
    return Verdict::Malformed;
}

// Finding nodes of an outline by their names and values: a query, the
// matcher it compiles to, and a search over every node of the source
// (collapsed ones included) that can stop after a time budget and go on
// later, so a view can search a million nodes between events.
//
// Plain text is matched on the labels' UTF-8 bytes as they are (letter case
// folded for ASCII text), so that a search costs little more than reading
// the labels; text beyond ASCII without letter case, and regular
// expressions, go through QString.
//
// Example:
//   OutlineSearch search(source);
//   search.Start({.Text = "strprop"}, currentNode);
//   while (!search.Continue(std::chrono::milliseconds(20))) ProcessEvents();
//   search.Matches();           // in display order
//   search.FirstFromStart();    // the first at or after currentNode
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QRegularExpression>
#include <QString>

#include "platform/hosting/outline.h"

namespace glimmeter::qt {

struct FindQuery {
  enum class Scope { Both, Names, Values };

  QString Text;
  bool MatchCase = false;
  bool WholeWord = false;
  bool Regex = false;  // Text is a QRegularExpression pattern
  Scope Within = Scope::Both;

  friend bool operator==(const FindQuery&, const FindQuery&) = default;
};

class LabelMatcher {
 public:
  LabelMatcher() = default;
  explicit LabelMatcher(const FindQuery& query);

  // False for a regular expression that does not compile; it matches nothing.
  bool IsValid() const { return m_Valid; }
  // Why the expression does not compile, with the place; empty when valid.
  QString Error() const { return m_Error; }
  // True when it can match anything: valid, with text to find.
  bool IsActive() const { return m_Valid && !m_Empty; }

  // Whether the part of label the query looks at (the name, the value or
  // both, as parts split it) matches.
  bool Matches(std::string_view label, const hosting::OutlineSource::LabelParts& parts) const;
  // Whether text itself matches.
  bool MatchesText(std::string_view text) const;

 private:
  bool MatchesBytes(std::string_view text) const;
  bool MatchesQString(std::string_view text) const;

  FindQuery::Scope m_Within = FindQuery::Scope::Both;
  bool m_Valid = true;
  bool m_Empty = true;
  bool m_MatchCase = false;
  bool m_WholeWord = false;
  bool m_Bytes = false;  // the needle is matched on UTF-8 bytes
  std::string m_Needle;  // UTF-8, ASCII letters lowered unless MatchCase
  QString m_QNeedle;
  std::optional<QRegularExpression> m_Regex;
  QString m_Error;
};

class OutlineSearch {
 public:
  using NodeIndex = hosting::OutlineSource::NodeIndex;

  // source must outlive the search.
  explicit OutlineSearch(const hosting::OutlineSource& source) : m_Source(source) {}

  // Starts over with query, counting the first match from node from (the
  // first match at or after it in display order; kNoNode: from the top).
  void Start(const FindQuery& query, NodeIndex from);
  // Forgets the matches and stops; IsDone until the next Start.
  void Stop();
  // Goes on for about budget at most; true when every node was visited.
  // Where the node it stopped at went meanwhile, it starts again from the
  // top: a node that went is never followed.
  bool Continue(std::chrono::nanoseconds budget);
  bool IsDone() const { return m_Done; }

  const FindQuery& Query() const { return m_Query; }
  const LabelMatcher& Matcher() const { return m_Matcher; }
  // The matches found so far, in display order; some may have gone since.
  const std::vector<NodeIndex>& Matches() const { return m_Matches; }
  // The place in Matches of the first match at or after the node the search
  // started from, once found; the first match when none follows that node.
  std::optional<std::size_t> FirstFromStart() const;

 private:
  const hosting::OutlineSource& m_Source;
  FindQuery m_Query;
  LabelMatcher m_Matcher;
  // For plain text in names or values: the whole label must hold the text
  // before its parts are asked for.
  std::optional<LabelMatcher> m_Prefilter;
  std::vector<NodeIndex> m_Matches;
  NodeIndex m_From = hosting::OutlineSource::kNoNode;
  NodeIndex m_Last = hosting::OutlineSource::kNoNode;  // the node visited last
  bool m_PassedFrom = false;
  std::optional<std::size_t> m_FirstFromStart;
  bool m_Done = true;
};

// Whether node a comes before node b in display order (both in source).
bool ComesBefore(const hosting::OutlineSource& source, hosting::OutlineSource::NodeIndex a,
                 hosting::OutlineSource::NodeIndex b);

}  // namespace glimmeter::qt

/*
 * Compiles a query into one of three ways of matching and walks an outline with it in slices.
 * LabelMatcher picks folded or exact bytes, QString search or a regular expression once, in its
 * constructor, and MatchesText then follows that choice for each label. OutlineSearch::Start must
 * come before Continue, which resumes behind the last visited node and appends to the matches
 * until the walk ends. ComesBefore stands apart from the search and orders two nodes by their
 * rows.
 */
#include "platform/qt/outline_find.h"

#include <algorithm>

namespace glimmeter::qt {

namespace {

constexpr auto kNoNode = hosting::OutlineSource::kNoNode;

// Folds ASCII capitals only, so 'A' (65) becomes 'a' (97). Bytes from 0x80 up stay as they are,
// which keeps multi-byte UTF-8 characters whole.
unsigned char Fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// A byte of a word: an ASCII letter, digit or underscore, or any byte of a
// character beyond ASCII (taken as a letter).
bool IsWordByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

bool HasNonAscii(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

LabelMatcher::LabelMatcher(const FindQuery& query)
    : m_Within(query.Within), m_Empty(query.Text.isEmpty()), m_MatchCase(query.MatchCase),
      m_WholeWord(query.WholeWord) {
  if (query.Regex) {
    // The group keeps an alternation together: a|b becomes \b(?:a|b)\b, where \ba|b\b would test
    // one boundary on each side only.
    const QString pattern = query.WholeWord ? QStringLiteral("\\b(?:%1)\\b").arg(query.Text) : query.Text;
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (!query.MatchCase) options |= QRegularExpression::CaseInsensitiveOption;
    m_Regex.emplace(pattern, options);
    if (!m_Regex->isValid()) {
      m_Valid = false;
      // The offset is the wrapped pattern's; the user's text starts 5 later.
      const qsizetype at = m_Regex->patternErrorOffset() - (query.WholeWord ? 5 : 0);
      // The place is told counting from 1 and never falls before the text: a wrapped offset of 9
      // gives 4 and is shown as 5, and an offset inside the prefix is shown as 1.
      m_Error = m_Regex->errorString() + QStringLiteral(" at %1").arg(std::max<qsizetype>(at, 0) + 1);
      m_Regex.reset();
      return;
    }
    m_Regex->optimize();
    return;
  }
  const QByteArray utf8 = query.Text.toUtf8();
  m_Needle.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  // With letter case, equal text means equal UTF-8 bytes, so any needle can stay on the byte path.
  // Without it, a needle beyond ASCII needs Unicode folding and goes through QString.
  m_Bytes = query.MatchCase || !HasNonAscii(m_Needle);
  if (m_Bytes && !query.MatchCase)
    for (char& c : m_Needle) c = static_cast<char>(Fold(static_cast<unsigned char>(c)));
  if (!m_Bytes) m_QNeedle = query.Text;
}

bool LabelMatcher::Matches(std::string_view label, const hosting::OutlineSource::LabelParts& parts) const {
  switch (m_Within) {
    case FindQuery::Scope::Both:
      return MatchesText(label);
    case FindQuery::Scope::Names:
      return MatchesText(label.substr(0, std::min(parts.NameEnd, label.size())));
    case FindQuery::Scope::Values:
      // The range is checked first because substr throws for a start past the end. A start equal
      // to the size is allowed and gives an empty value.
      return parts.HasValue && parts.ValueBegin <= label.size() && MatchesText(label.substr(parts.ValueBegin));
  }
  return false;
}

bool LabelMatcher::MatchesText(std::string_view text) const {
  // Also guards the searches below: an empty needle stops here, so MatchesBytes can read
  // needle[0].
  if (!IsActive()) return false;
  if (m_Bytes) return MatchesBytes(text);
  return MatchesQString(text);
}

bool LabelMatcher::MatchesBytes(std::string_view text) const {
  const std::size_t m = m_Needle.size();
  const std::size_t n = text.size();
  if (m > n) return false;
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  const auto* needle = reinterpret_cast<const unsigned char*>(m_Needle.data());
  for (std::size_t pos = 0;;) {
    std::size_t at = std::string_view::npos;
    if (m_MatchCase) {
      at = text.find(m_Needle, pos);
    } else {
      for (std::size_t i = pos; i + m <= n; ++i) {
        if (Fold(t[i]) != needle[0]) continue;
        std::size_t k = 1;
        while (k < m && Fold(t[i + k]) == needle[k]) ++k;
        if (k == m) {
          at = i;
          break;
        }
      }
    }
    if (at == std::string_view::npos) return false;
    if (!m_WholeWord) return true;
    const bool startsWord = at == 0 || !IsWordByte(t[at - 1]);
    const bool endsWord = at + m == n || !IsWordByte(t[at + m]);
    if (startsWord && endsWord) return true;
    // A hit that is no whole word does not end the search. For "ab" in "abc ab" the hit at 0 is
    // followed by 'c' and refused; going on from 1 finds the hit at 4, which ends the text.
    pos = at + 1;
  }
}

bool LabelMatcher::MatchesQString(std::string_view text) const {
  // NOTE: letters beyond ASCII fold only to letters beyond ASCII, so text
  // of ASCII alone cannot hold them.
  if (!m_Regex && !HasNonAscii(text)) return false;
  const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // Whole words need no check here, as the boundaries are already part of the pattern.
  if (m_Regex) return m_Regex->match(s).hasMatch();
  const Qt::CaseSensitivity cs = m_MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
  for (qsizetype from = 0;;) {
    const qsizetype at = s.indexOf(m_QNeedle, from, cs);
    if (at < 0) return false;
    const qsizetype end = at + m_QNeedle.size();
    if (!m_WholeWord || ((at == 0 || !IsWordChar(s[at - 1])) && (end >= s.size() || !IsWordChar(s[end]))))
      return true;
    from = at + 1;
  }
}

void OutlineSearch::Start(const FindQuery& query, NodeIndex from) {
  m_Query = query;
  m_Matcher = LabelMatcher(query);
  m_Prefilter.reset();
  // A cheap first test that spares asking for the parts of most nodes that cannot match. Regular
  // expressions are left out because an anchor such as ^ means something else on a part than on
  // the whole label.
  if (!query.Regex && query.Within != FindQuery::Scope::Both) {
    FindQuery anywhere = query;
    // Cutting out a part can create a word edge that the whole label lacks, so a whole-word
    // prefilter could refuse a node that matches.
    anywhere.WholeWord = false;
    anywhere.Within = FindQuery::Scope::Both;
    m_Prefilter.emplace(anywhere);
  }
  m_Matches.clear();
  m_From = from;
  m_Last = kNoNode;
  // A start node that is absent would never be met in the walk, so the first match from the top
  // counts instead.
  m_PassedFrom = from == kNoNode || !m_Source.Contains(from);
  m_FirstFromStart.reset();
  m_Done = !m_Matcher.IsActive();
}

void OutlineSearch::Stop() {
  m_Matches.clear();
  m_FirstFromStart.reset();
  m_Done = true;
}

bool OutlineSearch::Continue(std::chrono::nanoseconds budget) {
  if (m_Done) return true;
  if (m_Last != kNoNode && !m_Source.Contains(m_Last)) {
    // The place went with its node: count again from the top.
    m_Matches.clear();
    m_Last = kNoNode;
    m_PassedFrom = m_From == kNoNode || !m_Source.Contains(m_From);
    m_FirstFromStart.reset();
  }
  const auto deadline = std::chrono::steady_clock::now() + budget;
  const bool whole = m_Query.Within == FindQuery::Scope::Both;
  NodeIndex node = m_Source.NextInOrder(m_Last);
  for (std::size_t k = 1; node != kNoNode; ++k) {
    // Comes before the match test, so the start node itself can be the first match.
    if (node == m_From) m_PassedFrom = true;
    const std::string_view label = m_Source.Label(node);
    const bool match = whole ? m_Matcher.MatchesText(label)
                             : (!m_Prefilter || m_Prefilter->MatchesText(label)) &&
                                   m_Matcher.Matches(label, m_Source.PartsOf(node));
    if (match) {
      // Taken before the push, the size is the index this match is about to get.
      if (m_PassedFrom && !m_FirstFromStart) m_FirstFromStart = m_Matches.size();
      m_Matches.push_back(node);
    }
    // Set before the clock check, so the next slice starts behind this node and does not count it
    // twice.
    m_Last = node;
    // The clock is read every 1,024 nodes to keep it cheap. Even a budget of zero therefore makes
    // progress.
    if ((k & 1023) == 0 && std::chrono::steady_clock::now() >= deadline) return false;
    node = m_Source.NextInOrder(node);
  }
  m_Done = true;
  return true;
}

std::optional<std::size_t> OutlineSearch::FirstFromStart() const {
  if (m_FirstFromStart) return m_FirstFromStart;
  if (m_Done && !m_Matches.empty()) return 0;  // none after the start: wrap around
  return std::nullopt;
}

// Compares the row numbers on the way from the top down to each node. With {0, 0, 0, 0, 0} and {0,
// 0, 0, 1} the fourth number decides for the first. A node does not come before itself.
bool ComesBefore(const hosting::OutlineSource& source, hosting::OutlineSource::NodeIndex a,
                 hosting::OutlineSource::NodeIndex b) {
  auto rows = [&](hosting::OutlineSource::NodeIndex n) {
    std::vector<std::size_t> path;
    for (; n != kNoNode; n = source.ParentOf(n)) path.push_back(source.RowOf(n));
    std::reverse(path.begin(), path.end());
    return path;
  };
  // An ancestor comes before its subtree: a prefix is less.
  return rows(a) < rows(b);
}

}  // namespace glimmeter::qt

/*
 * Serves a hosting::OutlineSource to Qt views by turning a node number into the internal id of a
 * model index and back, and by asking the source afresh on each call. Questions flow from the view
 * through index, parent, rowCount and data to the source; changes flow the other way, from the
 * source's observer callbacks into Qt's begin and end signals. Both directions share m_Source,
 * which is null after Detach, and the methods that read the tree then answer with something empty.
 * The source must make each begin call before it changes its rows and the matching end call
 * afterwards.
 */
#include "platform/qt/outline_model.h"

#include <limits>
#include <string>

#include <QApplication>
#include <QBrush>
#include <QGuiApplication>
#include <QPalette>
#include <QStyle>

namespace glimmeter::qt {

namespace {

constexpr auto kNoNode = hosting::OutlineSource::kNoNode;
static_assert(sizeof(quintptr) >= sizeof(hosting::OutlineSource::NodeIndex), "a node index fits an internal id");

// Qt counts rows in int; a larger level shows its first INT_MAX rows.
int ToRow(std::size_t n) {
  // Compared as size_t before the cast, so the narrowing stays in range: with a 32-bit int,
  // 3,000,000,000 rows become 2,147,483,647.
  return n > static_cast<std::size_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                        : static_cast<int>(n);
}

}  // namespace

OutlineModel::OutlineModel(hosting::OutlineSource& source, QObject* parent)
    : QAbstractItemModel(parent), m_Source(&source) {
  m_Source->SetObserver(this);
}

OutlineModel::~OutlineModel() {
  if (m_Source) m_Source->SetObserver(nullptr);
}

// modelAboutToBeReset goes out while the source is still attached, so a listener can read names
// one last time; modelReset goes out when m_Source is null, so a view that asks again finds no
// rows.
void OutlineModel::Detach() {
  if (!m_Source) return;
  beginResetModel();
  m_Source->SetObserver(nullptr);
  m_Source = nullptr;
  endResetModel();
}

// kNoNode stands for the root here: an invalid parent index turns into it, and ChildAt and
// ChildCount then speak of the top level.
OutlineModel::NodeIndex OutlineModel::NodeOf(const QModelIndex& index) {
  return index.isValid() ? static_cast<NodeIndex>(index.internalId()) : kNoNode;
}

QModelIndex OutlineModel::IndexOf(NodeIndex node) const {
  if (!m_Source || node == kNoNode || !m_Source->Contains(node)) return {};
  return createIndex(ToRow(m_Source->RowOf(node)), 0, static_cast<quintptr>(node));
}

QString OutlineModel::Text(NodeIndex node) const {
  if (!m_Source) return {};
  return QString::fromStdString(m_Source->CopyText(node));
}

std::string_view OutlineModel::NameOf(const QModelIndex& index) const {
  if (!m_Source || !index.isValid()) return {};
  return m_Source->Name(NodeOf(index));
}

std::uint8_t OutlineModel::ChangeOf(const QModelIndex& index) const {
  if (!m_Source || !index.isValid()) return 0;
  return m_Source->ChangeOf(NodeOf(index));
}

QModelIndex OutlineModel::index(int row, int column, const QModelIndex& parent) const {
  // A negative row has to stop here, since the cast below would make a huge position of -1.
  if (!m_Source || row < 0 || column != 0 || parent.column() > 0) return {};
  const NodeIndex child = m_Source->ChildAt(NodeOf(parent), static_cast<std::size_t>(row));
  if (child == kNoNode) return {};
  return createIndex(row, 0, static_cast<quintptr>(child));
}

QModelIndex OutlineModel::parent(const QModelIndex& child) const {
  if (!m_Source || !child.isValid()) return {};
  return IndexOf(m_Source->ParentOf(NodeOf(child)));
}

int OutlineModel::rowCount(const QModelIndex& parent) const {
  if (!m_Source || parent.column() > 0) return 0;
  return ToRow(m_Source->ChildCount(NodeOf(parent)));
}

int OutlineModel::columnCount(const QModelIndex&) const { return 1; }

bool OutlineModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

QVariant OutlineModel::data(const QModelIndex& index, int role) const {
  // A view can ask with an index it kept while the node went, so the node is looked up before
  // anything is read from it.
  if (!m_Source || !index.isValid() || !m_Source->Contains(NodeOf(index))) return {};
  const NodeIndex node = NodeOf(index);
  switch (role) {
    case Qt::DisplayRole: {
      const std::string_view label = m_Source->Label(node);
      return QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
    }
    case Qt::ToolTipRole:
      try {
        const std::string tip = m_Source->ToolTip(node);
        if (tip.empty()) return {};
        return QString::fromUtf8(tip.data(), static_cast<qsizetype>(tip.size()));
      } catch (...) {
        return {};  // no room for the text: no tooltip
      }
    case Qt::DecorationRole:
      return NoteIcon(m_Source->NoteOf(node));
    case Qt::BackgroundRole:
    case Qt::ForegroundRole:
      return ChangeBrush(m_Source->ChangeOf(node), role);
    default:
      return {};
  }
}

// Called once per role, so a node with both bits gets the tinted background and the link-coloured
// text; the palette is read on each call and so follows a change of theme.
QVariant OutlineModel::ChangeBrush(std::uint8_t change, int role) {
  using S = hosting::OutlineSource;
  const QPalette palette = QGuiApplication::palette();
  if (role == Qt::BackgroundRole && (change & S::kChanged)) {
    QColor c = palette.color(QPalette::Highlight);
    c.setAlpha(90);  // the selection stays the strongest highlight
    return QBrush(c);
  }
  if (role == Qt::ForegroundRole && (change & S::kAdded)) return QBrush(palette.color(QPalette::Link));
  return {};
}

QVariant OutlineModel::NoteIcon(hosting::OutlineSource::Note note) {
  using Note = hosting::OutlineSource::Note;
  if (note == Note::None) return {};
  // The style's own icons, so they follow its theme; none without one.
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  // The cast gives null under a plain QGuiApplication or with no application at all, where there
  // is no widget style to ask.
  if (!app) return {};
  switch (note) {
    case Note::Stopped:
      return QApplication::style()->standardIcon(QStyle::SP_BrowserStop);
    case Note::Cycle:
      return QApplication::style()->standardIcon(QStyle::SP_BrowserReload);
    case Note::Failed:
      return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    case Note::None:
      break;
  }
  return {};
}

Qt::ItemFlags OutlineModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void OutlineModel::NodesInserting(NodeIndex parent, std::size_t first, std::size_t last) noexcept {
  beginInsertRows(IndexOf(parent), ToRow(first), ToRow(last));
}

void OutlineModel::NodesInserted() noexcept { endInsertRows(); }

// Qt announces the removal while the rows can still be read; OutlineTree relies on that to note
// names before they go.
void OutlineModel::NodesRemoving(NodeIndex parent, std::size_t first, std::size_t last) noexcept {
  beginRemoveRows(IndexOf(parent), ToRow(first), ToRow(last));
}

void OutlineModel::NodesRemoved() noexcept { endRemoveRows(); }

void OutlineModel::LabelChanged(NodeIndex node) noexcept {
  const QModelIndex i = IndexOf(node);
  emit dataChanged(i, i, {Qt::DisplayRole});
}

void OutlineModel::Resetting() noexcept { beginResetModel(); }

void OutlineModel::ResetDone() noexcept { endResetModel(); }

}  // namespace glimmeter::qt

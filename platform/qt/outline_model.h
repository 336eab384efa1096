// A Qt item model over an OutlineSource, one call from the data: an index
// carries the node's index as its internal id and nothing else, and every
// question is put to the source as it comes, so a million nodes cost the
// model nothing. An index of a node that is gone, or a row past the end,
// gives the invalid index and no data.
//
// Example:
//   OutlineModel model(source);          // source outlives the model or is detached first
//   QTreeView view; view.setModel(&model);
//   model.Detach();                      // before the source goes
#pragma once

#include <QAbstractItemModel>

#include "platform/hosting/outline.h"

namespace glimmeter::qt {

class OutlineModel final : public QAbstractItemModel, private hosting::OutlineObserver {
  Q_OBJECT

 public:
  using NodeIndex = hosting::OutlineSource::NodeIndex;

  explicit OutlineModel(hosting::OutlineSource& source, QObject* parent = nullptr);
  ~OutlineModel() override;

  // Lets go of the source: the model is empty from then on. Safe to repeat.
  void Detach();
  // The source read, null once detached.
  const hosting::OutlineSource* Source() const { return m_Source; }

  // The node an index shows; kNoNode for the invalid index.
  static NodeIndex NodeOf(const QModelIndex& index);
  // The index of node; the invalid index for kNoNode and a node that is gone.
  QModelIndex IndexOf(NodeIndex node) const;
  // node and everything below it as text (the whole tree for kNoNode); empty
  // when detached.
  QString Text(NodeIndex node) const;

  // The name of the node an index shows (OutlineSource::Name); empty for
  // the invalid index, a node that is gone, and when detached.
  std::string_view NameOf(const QModelIndex& index) const;
  // What changed at the node (OutlineSource::ChangeBits); 0 as for NameOf.
  std::uint8_t ChangeOf(const QModelIndex& index) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  // OutlineObserver
  void NodesInserting(NodeIndex parent, std::size_t first, std::size_t last) noexcept override;
  void NodesInserted() noexcept override;
  void NodesRemoving(NodeIndex parent, std::size_t first, std::size_t last) noexcept override;
  void NodesRemoved() noexcept override;
  void LabelChanged(NodeIndex node) noexcept override;
  void Resetting() noexcept override;
  void ResetDone() noexcept override;

  // The colours of a node with changes: the palette's highlight behind a
  // changed one, its link colour for the text of an added one.
  static QVariant ChangeBrush(std::uint8_t change, int role);
  // The icon a view shows beside a node with note; none for no note.
  static QVariant NoteIcon(hosting::OutlineSource::Note note);

  hosting::OutlineSource* m_Source;
};

}  // namespace glimmeter::qt

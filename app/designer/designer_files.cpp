// The designer's files: save through the core's writer with the record, open a record, recent
// files, and the stimulus copied for the other front ends.

#include "app/designer/designer_window.hpp"
#include "app/designer/refusal_words.hpp"
#include "grating/output/sha256.hpp"
#include "grating/spiral/replay.hpp"

#include <QAction>
#include <QClipboard>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>

namespace kestravel::designer {
namespace {

// Streams the file through the hash instead of loading it whole. A file that cannot be opened
// gives an empty string and raises no error.
QString file_sha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

// A missing output field and an empty one are treated alike: both lead to asking for a path.
void DesignerWindow::save() {
    const std::string output = form_->field("output") ? form_->field("output")->text() : "";
    if (output.empty()) {
        saveAs();
        return;
    }
    saveTo(QString::fromStdString(output));
}

void DesignerWindow::saveAs() {
    const QString path = seams_.ask_path(this, true, QStringLiteral("stimulus.png"));
    if (!path.isEmpty()) saveTo(path);
}

// The path goes into the form first, and formEdited then runs the check again, so check_.job below
// already names the new output. A path the form already held changes no text, and the earlier
// check stands. The path stays in the form even when the save fails.
bool DesignerWindow::saveTo(const QString& path) {
    // The file becomes the form's output, so that a copy-as names it too.
    if (ParameterField* output = form_->field("output")) {
        output->setText(path.toStdString());
        formEdited(parameter_index("output"));
    }
    if (!check_.ok()) {
        hash_->setText(tr("Not saved: the form holds a value the core refuses."));
        return false;
    }
    try {
        const StimulusWriter writer(check_.job);
        const std::vector<FrameRecord> frames = writer.write();
        // The first file stands for the whole save in the label: a sequence of 3 frames shows one
        // name, "3 files" and one hash.
        const QString first = QString::fromStdString(writer.files().front());
        savedSha256_ = file_sha256(first);
        hash_->setText(tr("Saved %1 (%2 file%3)\nSHA-256 %4")
                           .arg(first)
                           .arg(frames.size())
                           .arg(frames.size() == 1 ? "" : "s")
                           .arg(savedSha256_));
        if (!writer.record_file().empty())
            addRecent(QFileInfo(QString::fromStdString(writer.record_file())).absoluteFilePath());
        return true;
    } catch (const Refused& refused) {
        seams_.show_error(this, QString::fromStdString(designer_words(refused.refusal())));
    } catch (const Error& error) {
        seams_.show_error(this, QString::fromUtf8(error.what()));
    }
    return false;
}

void DesignerWindow::open() {
    const QString path = seams_.ask_path(this, false, QString());
    if (!path.isEmpty()) openRecord(path);
}

bool DesignerWindow::openRecord(const QString& path) {
    try {
        const Replay replay = replay_from_file(path.toStdString(), std::nullopt);
        form_->setTexts(form_of_job(replay.stimulus));
        // The index -1 belongs to no field, so the record becomes an undo step of its own and Undo
        // brings back the form from before it.
        formEdited(-1);
        recordHashes_ = replay.control.expected_sha256;
        // Read after formEdited, because apply raises generation_ for the record's form. Read
        // sooner, the hashes would be tied to the previous form and compareWithRecord would skip
        // the record's own frames.
        recordGeneration_ = generation_;
        addRecent(QFileInfo(path).absoluteFilePath());
        setWindowTitle(tr("%1 - Kestravel Designer").arg(QFileInfo(path).fileName()));
        return true;
    } catch (const Refused& refused) {
        seams_.show_error(this, tr("%1: %2").arg(path, QString::fromStdString(
                                                           designer_words(refused.refusal()))));
    } catch (const Error& error) {
        seams_.show_error(this, QString::fromUtf8(error.what()));
    }
    return false;
}

void DesignerWindow::compareWithRecord(const Drawn& picture) {
    // The levels are 16-bit integers, so F32 output has no counterpart to hash. A frame past the
    // end of the list is passed over too: with 2 hashes, frames 0 and 1 are compared and frame 2
    // is not.
    if (picture.quick || picture.generation != recordGeneration_ || !check_.writer ||
        check_.writer->format().sample == SampleFormat::F32 ||
        static_cast<std::size_t>(picture.frame) >= recordHashes_.size())
        return;
    Sha256 hash;
    if (picture.bits == 16) {
        hash_values(hash, std::span<const std::uint16_t>(picture.levels));
    } else {
        // The levels take 16 bits each whatever the depth, so here they are narrowed to one byte
        // per value first; hashing two bytes per value would give a different digest.
        const std::vector<std::uint8_t> bytes(picture.levels.begin(), picture.levels.end());
        hash_values(hash, std::span<const std::uint8_t>(bytes));
    }
    const bool same =
        Sha256::hex(hash.finish()) == recordHashes_[static_cast<std::size_t>(picture.frame)];
    hash_->setText(
        same ? tr("Frame %1 is the record's: the same value SHA-256.").arg(picture.frame + 1)
             : tr("Frame %1 differs from the record's values (SHA-256).").arg(picture.frame + 1));
}

void DesignerWindow::copyAs(const QString& text, const QString& what) {
    QGuiApplication::clipboard()->setText(text);
    status_->setText(tr("Copied as %1.").arg(what));
}

} // namespace kestravel::designer

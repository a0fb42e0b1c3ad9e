#include "core/history.h"

#include "core/page.h"

namespace qm {

std::optional<std::string> PageHistory::Record(std::string_view name)
{
    if (name == names::kGoBack) {
        if (m_names.size() < 2)
            return std::nullopt;
        m_names.pop_front();
        return m_names.front();
    }
    m_names.emplace_front(name);
    return m_names.front();
}

OpenOutcome PageOpener::OpenDocumentFile(std::string_view name)
{
    OpenOutcome outcome;
    std::optional<std::string> toOpen = m_history.Record(name);
    if (!toOpen) {
        outcome.result = OpenResult::Ignored;
        return outcome;
    }
    std::filesystem::path path = m_disc.PagePath(*toOpen);
    outcome.path = path;
    if (m_current && SamePagePath(*m_current, path)) {
        m_host.BringForward();
        outcome.result = OpenResult::Same;
        return outcome;
    }
    std::string bytes;
    outcome.error = m_disc.ReadFile(path, bytes);
    if (outcome.error != FileError::None) {
        m_host.ReportOpenFailure(path, outcome.error);
        outcome.result = OpenResult::Failed;
        return outcome;
    }
    m_current = path;
    outcome.result = bytes.empty() ? OpenResult::Empty : OpenResult::Loaded;
    m_host.ShowPage(path, bytes);
    return outcome;
}

}  // namespace qm

// Line formats, list filling and the selection handler of the main window's drive list.
#include "workflow/drive_list.h"

#include <cstdio>

#include "package/edition.h"
#include "ui/forms/frmTindle.h"
#include "ui/text/message_catalog.h"
#include "workflow/drive_match.h"
#include "workflow/drive_route.h"

namespace tindle {
namespace {

constexpr toolkit::Color kMaroon{0x800000};

void setTextColor(toolkit::Label& label, toolkit::Color color) {
    toolkit::Font font = label.font();
    font.color = color;
    label.setFont(font);
}

template <typename... Args>
std::string format(const char* pattern, Args... args) {
    // The root label has no fixed length, so the line is measured first.
    const int n = std::snprintf(nullptr, 0, pattern, args...);
    if (n <= 0) {
        return {};
    }
    std::string line(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(line.data(), line.size(), pattern, args...);
    line.resize(static_cast<std::size_t>(n));
    return line;
}

void showRevisionRow(TTindleMain& main, bool visible) {
    main.lblNewFW.setVisible(visible);
    main.lblOldFW.setVisible(visible);
    main.lblTo.setVisible(visible);
}

}  // namespace

std::string driveRootLabel(const std::string& driveRoot) {
    const auto slash = driveRoot.find_last_of('/');
    if (slash != std::string::npos) {
        return driveRoot.substr(slash + 1);
    }
    return driveRoot.substr(0, 2);
}

std::string driveName(const DeviceEntry& entry) {
    if (!entry.driveRoot.empty()) {
        return driveRootLabel(entry.driveRoot);
    }
    // The slave is lun 1 on the serial route and position 1 (target) on the MTK route.
    const bool slave = entry.lun != 0 || entry.target != 0;
    return format("the drive at port %04X/%02X", static_cast<unsigned>(entry.portBase), slave ? 0xB0u : 0xA0u);
}

std::string driveName(const DeviceEntry* entry) { return entry != nullptr ? driveName(*entry) : "the drive"; }

std::string driveLine(const DeviceEntry& entry, const PackageSettings& settings) {
    const char* id = entry.idText.data();
    if (traitsOf(driveRouteOf(settings)).portLines) {
        return format("[%04X/%02X] %.28s", static_cast<unsigned>(entry.portBase), entry.lun != 0 ? 0xB0u : 0xA0u,
                      id);
    }
    // A device node's kernel name has no fixed width, and nothing ends it as the backslash
    // ended a drive letter's root: a blank keeps it apart from the identity.
    std::string root = driveRootLabel(entry.driveRoot);
    if (entry.driveRoot.find('/') != std::string::npos) {
        root += ' ';
    }
    const bool longForm = longRevisionForm(settings);
    const char* revision = longForm ? entry.extendedRevision.data() : entry.revision.data();
    if (editionOf(settings).addresslessLines) {
        return format(longForm ? "%s%24s %8s" : "%s%24s %4s", root.c_str(), id, revision);
    }
    return format(longForm ? "%2d-%d-%d-%d %s%24s %8s" : "%2d-%d-%d-%d %s%24s %4s", int{entry.portOrAdapter},
                  int{entry.pathId}, int{entry.target}, int{entry.lun}, root.c_str(), id, revision);
}

void fillDriveList(TTindleMain& main, Package& package, DriveLayer* layer) {
    const PackageSettings& settings = main.settings();
    main.cboDrives.clear();
    main.detectedDrivesText.clear();
    main.lineToDevice.fill(0);
    matchDrives(package, settings, layer);

    int lines = 0;
    const int count = layer != nullptr ? layer->listedCount() : 0;
    for (int i = 0; i < count && lines < TTindleMain::kMaxDrives; ++i) {
        DeviceEntry* entry = layer->listedEntry(i);
        if (entry == nullptr) {
            continue;
        }
        if (settings.listEligibleOnly && (entry->valid == 0 || entry->eligible == 0)) {
            continue;
        }
        if (!entry->driveRoot.empty() && entry->driveRoot.front() == '0') {
            entry->driveRoot.front() = ' ';
        }
        std::string line = driveLine(*entry, settings);
        main.detectedDrivesText += line;
        main.detectedDrivesText += '\n';
        main.cboDrives.addItem(std::move(line));
        main.lineToDevice[static_cast<std::size_t>(lines)] = layer->slotOfListed(i, *entry);
        ++lines;
    }

    main.cboDrives.setItemIndex(0);
    for (int k = 0; k < lines; ++k) {
        const DeviceEntry* entry = layer->entryAt(main.lineToDevice[static_cast<std::size_t>(k)]);
        if (entry != nullptr && entry->valid != 0 && entry->eligible != 0) {
            main.cboDrives.setItemIndex(k);
        }
    }
}

void fillDriveList(TTindleMain& main, Package& package) {
    fillDriveList(main, package, driveLayerOf(main));
}

void cboDrivesChange(TTindleMain& main, const Package& package, DriveLayer* layer) {
    const PackageSettings& settings = main.settings();
    const int k = main.cboDrives.itemIndex();
    if (layer == nullptr || k < 0 || k >= TTindleMain::kMaxDrives || k >= main.cboDrives.count()) {
        return;  // no line: no entry
    }
    const int device = main.lineToDevice[static_cast<std::size_t>(k)];
    (void)layer->selectSlot(device);
    const DeviceEntry* entry = layer->entryAt(device);
    if (entry == nullptr) {
        return;
    }
    const Language language = languageOf(settings);
    if (entry->eligible == 0) {
        main.cmdUpdate.setEnabled(false);
        showRevisionRow(main, false);
        main.lblUpdateMsg.setCaption(std::string(text(MessageId::DriveRefused, language)));
        setTextColor(main.lblUpdateMsg, kMaroon);
        return;
    }
    if (editionOf(settings).latestRefused && (entry->confirmNeeded == 1 || entry->sameRevision != 0)) {
        main.cmdUpdate.setEnabled(false);
        showRevisionRow(main, false);
        main.lblUpdateMsg.setCaption(std::string(englishText(MessageId::DriveLatest)));
        setTextColor(main.lblUpdateMsg, kMaroon);
        return;
    }
    main.cmdUpdate.setEnabled(true);
    showRevisionRow(main, true);
    main.lblUpdateMsg.setCaption(std::string(text(MessageId::DriveUpdateFrom, language)));
    setTextColor(main.lblUpdateMsg, toolkit::kBlack);
    setTextColor(main.lblTo, toolkit::kBlack);
    main.lblNewFW.setCaption(package.newRevisionText(entry->partIndex));
    const char* revision = longRevisionForm(settings) ? entry->extendedRevision.data() : entry->revision.data();
    main.lblOldFW.setCaption(revision);
}

void cboDrivesChange(TTindleMain& main, const Package& package) {
    cboDrivesChange(main, package, driveLayerOf(main));
}

}  // namespace tindle

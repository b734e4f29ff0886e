// The door's application steps over the in-memory rig: a remote ANSI
// caller in a scratch directory who answers each time the door waits for a
// key, and a record of what the screen showed at every such wait.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <string>
#include <vector>

#include "app/appconfig.h"
#include "door_fixture.h"
#include "port/console.h"
#include "record/session.h"

inline std::string Str(const Text& t) { return std::string(t.Data, t.Length()); }

// Thrown out of the door's key wait when the caller has nothing left to
// say, so that a test can stop the door wherever it waits.
struct CallerGone {};

class AppTest : public DoorFixture {
protected:
    // The screen at one moment: rows 1 to 25 of 80 characters, and the
    // attribute of every cell.
    struct Snapshot {
        std::vector<std::string> Rows;
        std::vector<std::vector<uint8_t>> Attrs;
    };
    std::deque<std::string> Replies;
    std::vector<Snapshot> Waits;  // the screen at each wait, the last one included

    void SetUp() override {
        DoorFixture::SetUp();
        Session.Local = false;
        Session.Ansi = true;
        Session.InactivityMinutes = 30;  // far more than any test waits
        ConsoleSetWindow(1, 1, 80, 24);
        // The door polls the local keyboard only once the port has nothing
        // for it: that is a wait, and the caller's next reply is due.
        FakeOnPoll = [this] {
            if (!FakePortIn.empty() || !FakeLocalKeys.empty()) return;
            Waits.push_back(Take());
            if (Replies.empty()) throw CallerGone{};
            FakeTypeCaller(Replies.front());
            Replies.pop_front();
        };
    }

    // Runs a step with the caller's replies, one per wait. True when the
    // step returned; false when it was still waiting after the last reply.
    template <typename Step>
    bool Run(Step step, std::vector<std::string> replies) {
        Replies.assign(replies.begin(), replies.end());
        Waits.clear();
        try {
            step();
        } catch (const CallerGone&) {
            return false;
        }
        return true;
    }

    // The upload and job directories of a node in the scratch directory,
    // and the application lines that name them.
    void LayUploadNode() {
        mkdir((Dir + "/up").c_str(), 0700);
        mkdir((Dir + "/jobs").c_str(), 0700);
        AppConfig.UploadFileName = "DUNVEL.REP";
        AppConfig.UploadDirectory = "up\\";
        AppConfig.JobFileName = "jobs\\RUNJOB.BAT";
    }

    static Snapshot Take() {
        Snapshot s;
        for (int r = 1; r <= ScreenRows; ++r) {
            s.Rows.push_back(FakeRowText(r));
            s.Attrs.emplace_back();
            for (int c = 1; c <= ScreenColumns; ++c) s.Attrs.back().push_back(FakeAttr(c, r));
        }
        return s;
    }
    static uint8_t Attr(const Snapshot& s, int column, int row) { return s.Attrs[row - 1][column - 1]; }
    // What a snapshot (or the screen now) shows from a column of a row.
    static std::string At(const Snapshot& s, int column, int row, size_t length = std::string::npos) {
        return s.Rows[row - 1].substr(column - 1, length);
    }
    static std::string At(int column, int row, size_t length = std::string::npos) {
        return FakeRowText(row).substr(column - 1, length);
    }
    static bool Shows(const Snapshot& s, const std::string& text) {
        for (const std::string& row : s.Rows)
            if (row.find(text) != std::string::npos) return true;
        return false;
    }
};

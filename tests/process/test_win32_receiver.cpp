// dvrecv.exe, the Windows builds' receive program, under Wine as the door
// runs it, with lrzsz's sz as the caller's sender: on COM1 mapped to a pty
// (the door opens the port and hands the receiver its handle) and on a
// socket the door was handed (launch.exe, raw TCP with /R: the receiver
// gets the inherited socket itself, which Winsock under Wine will not
// send on). And the receiver on its own, handed a socket by launch.exe,
// for a packet too big to pass through the door's test in good time.
#include <gtest/gtest.h>

#include "rig/node.h"
#include "process/win32_rig.h"

using namespace harness;
using namespace win32rig;

namespace {

// The Win32 or Win64 dvrecv.exe beside the door of the same build.
std::string ReceiverOf(const DoorProgram& door) {
    return (fs::path(DoorPath(door)).parent_path() / "dvrecv.exe").string();
}

std::string PacketOf(size_t size) {
    return uploadrig::BinaryPacket(size / 2, 11) + std::string(size - size / 2, '\xff');
}

class Win32Receiver : public Node {
protected:
    void SetUp() override {
        Node::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!fs::exists(ReceiverOf(GetParam()))) GTEST_SKIP() << ReceiverOf(GetParam()) << " is not built";
        fs::copy_file(ReceiverOf(GetParam()), fs::path(work) / "dvrecv.exe");
        WriteNodeConfig("dvrecv.exe", "%h");
    }

    fs::path Received() const { return fs::path(work) / "up" / "reply.rep"; }

    // From the introduction's Enter to "Begin sending file now.".
    static void UploadPrompt(Process& p) {
        ASSERT_TRUE(p.Caller().WaitForText("Is this correct", StepTimeoutMs)) << p.Dump();
        p.TypeCaller("y");
        ASSERT_TRUE(p.Caller().WaitForText("Ready to begin upload?", StepTimeoutMs)) << p.Dump();
        p.TypeCaller("y");
        ASSERT_TRUE(p.Caller().WaitForText("Begin sending file now.", StepTimeoutMs)) << p.Dump();
    }

    // sz sends packet on the caller's end of the line.
    int Send(int line, const std::string& packet, const std::string& name = "REPLY.REP") {
        const fs::path caller = fs::path(work) / "caller";
        fs::create_directories(caller);
        uploadrig::WriteAll(caller / name, packet);
        uploadrig::Sender sz(line, caller, name);
        const int status = sz.Wait(StartTimeoutMs);
        if (status != 0) ADD_FAILURE() << "sz: " << ReadAll(caller / "sz.log");
        return status;
    }

    void ExpectOnlyThePacket(const std::string& packet) {
        EXPECT_TRUE(ReadAll(Received()) == packet) << "the packet differs from the one sent";
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(fs::path(work) / "up")) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"dunvdrp.txt", "reply.rep"}));
    }
};

TEST_P(Win32Receiver, PacketArrivesOnCom1) {
    Process p = StartOnCom1({"/N1"});
    ASSERT_TRUE(p.Caller().WaitForText("Press <ENTER>", StartTimeoutMs)) << p.Dump();
    p.TypeCaller("\r");
    ASSERT_NO_FATAL_FAILURE(UploadPrompt(p));
    const std::string packet = PacketOf(300000);
    const int line = p.LendCaller();
    ASSERT_GE(line, 0);
    EXPECT_EQ(Send(line, packet), 0) << p.Dump();
    p.TakeBackCaller();
    ASSERT_TRUE(p.Console().WaitForText("Recieved file: reply.rep.", StepTimeoutMs)) << p.Dump();
    p.TypeCaller("\r");
    EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
    ExpectOnlyThePacket(packet);
}

TEST_P(Win32Receiver, PacketArrivesOnAnInheritedSocket) {
    SocketCaller caller;
    Process p = StartOverSocket({"/N1", "/R"}, caller);
    ASSERT_NO_FATAL_FAILURE(ToTheTransfer(p, caller));
    const std::string packet = PacketOf(300000);
    EXPECT_EQ(Send(caller.Fd, packet), 0) << p.Dump();
    caller.Seen.clear();
    ASSERT_TRUE(caller.WaitFor("Recieved file: reply.rep.", StepTimeoutMs)) << caller.Seen << p.Dump();
    caller.Send("\r");
    EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
    ExpectOnlyThePacket(packet);
}

// The receiver alone on a socket launch.exe accepted and handed it as
// "%h": a big packet, and a sender that names a path of its own.
TEST_P(Win32Receiver, BigPacketOnItsOwn) {
    int connection = -1;
    const std::string target = wine::WindowsPath((fs::path(work) / "up" / "reply.rep").string());
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int port = FreeLoopbackPort();
    address.sin_port = htons(static_cast<uint16_t>(port));
    Process p = Start(Options({"launch.exe", "tcp", std::to_string(port), "dvrecv.exe", "%h", target}));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StartTimeoutMs);
    while (connection < 0 && std::chrono::steady_clock::now() < deadline && !p.Exited()) {
        int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            connection = s;
        } else {
            close(s);
            usleep(100000);
        }
    }
    ASSERT_GE(connection, 0) << p.Dump();
    const std::string packet = PacketOf(8 << 20);
    const fs::path caller = fs::path(work) / "caller";
    fs::create_directories(caller);
    uploadrig::WriteAll(caller / "OTHER.REP", packet);
    {
        uploadrig::Sender sz(connection, caller, "OTHER.REP", {"-f"});
        EXPECT_EQ(sz.Wait(StartTimeoutMs), 0) << ReadAll(caller / "sz.log");
    }
    EXPECT_EQ(p.WaitExit(StepTimeoutMs), 0) << p.Dump();
    close(connection);
    ExpectOnlyThePacket(packet);
}

INSTANTIATE_TEST_SUITE_P(Win32, Win32Receiver, testing::ValuesIn(WindowsDoors()), DoorName);

}  // namespace

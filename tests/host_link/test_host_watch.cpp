// The host threads against a GPU inside this process: the completion watcher
// reports a kernel that the dispatcher has finished (flags set here the way
// the dispatcher's completion thread sets them), the stop it requests ends
// the next slice at once, and refused copy chunks leave the bank untouched.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <systemc>

#include "gpu/GPU.h"
#include "host_link/driver_host.h"
#include "host_link/sim_stop_request.h"
#include "sm/front_end/Code_Write_Generation.h"

using namespace sc_core;

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    if (!ok) {
        ++failures;
        std::cerr << "FAILED: " << what << std::endl;
    }
}

// Standard output of this process, redirected into a file while a case runs.
class stdout_capture {
public:
    stdout_capture() {
        std::fflush(stdout);
        std::snprintf(path_, sizeof path_, "/tmp/host_watch_%d.log", static_cast<int>(getpid()));
        saved_ = dup(1);
        const int fd = open(path_, O_CREAT | O_TRUNC | O_WRONLY, 0600);
        dup2(fd, 1);
        close(fd);
    }
    ~stdout_capture() { restore(); }
    std::string text() {
        std::cout.flush();
        std::fflush(stdout);
        std::FILE* f = std::fopen(path_, "r");
        std::string s;
        if (f != nullptr) {
            char buf[4096];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
            std::fclose(f);
        }
        return s;
    }
    void restore() {
        if (saved_ < 0) return;
        std::cout.flush();
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        saved_ = -1;
        unlink(path_);
    }

private:
    char path_[64];
    int saved_ = -1;
};

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
    return n;
}

template <class F>
bool wait_until(F cond, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Refused chunks at the end of the system window: nothing is written.
void refused_chunks_leave_the_bank_alone(GPU* gpu, shared_var* v) {
    DRAM* bank = gpu->u_TLM_BUS->dram[0];
    std::vector<unsigned long> pattern(4);
    for (unsigned i = 0; i < 4; ++i) pattern[i] = 0x1111111111111111ul * (i + 1);
    bank->access(true, 0x8000000 - 32, 32, pattern.data());

    struct chunk_case {
        const char* what;
        std::uint64_t addr;
        std::uint64_t size;
    };
    const chunk_case cases[] = {
        {"crossing the window end", 0x8000000 - 16, 32},
        {"over 2048 bytes", 0x8000000 - 4096, 2049},
        {"past the window", 0x8000000, 8},
    };
    for (const chunk_case& c : cases) {
        const std::uint64_t gen = sm_code::systemWindowWriteGeneration.load();
        v->addr = c.addr;
        v->size = c.size;
        std::memset(v->payload, 0xEE, DATA_CHUNK_SIZE);
        v->status = STATUS_SUCCESS;
        data_to_gpu(v, gpu);
        check(v->status == STATUS_FAILURE, std::string("copy-in ") + c.what + " is refused");
        check(sm_code::systemWindowWriteGeneration.load() == gen,
              std::string("copy-in ") + c.what + " does not count as a code write");
        std::vector<unsigned long> back(4, 0);
        bank->access(false, 0x8000000 - 32, 32, back.data());
        check(back == pattern, std::string("bytes at the window end untouched after ") + c.what);

        std::memset(v->payload, 0x5A, DATA_CHUNK_SIZE);
        v->status = STATUS_SUCCESS;
        data_from_gpu(v, gpu);
        check(v->status == STATUS_FAILURE, std::string("copy-out ") + c.what + " is refused");
        check(v->payload[0] == 0x5A && v->payload[DATA_CHUNK_SIZE - 1] == 0x5A,
              std::string("copy-out ") + c.what + " leaves the payload alone");
    }
    // The last 16 bytes of the window are reachable, and count as a code write.
    const std::uint64_t gen = sm_code::systemWindowWriteGeneration.load();
    v->addr = 0x8000000 - 16;
    v->size = 16;
    std::memset(v->payload, 0x77, 16);
    data_to_gpu(v, gpu);
    check(v->status == STATUS_SUCCESS, "copy-in of the window's last 16 bytes");
    check(sm_code::systemWindowWriteGeneration.load() == gen + 1, "system write counted");
    std::vector<unsigned long> back(4, 0);
    bank->access(false, 0x8000000 - 32, 32, back.data());
    check(back[0] == pattern[0] && back[1] == pattern[1] && back[2] == 0x7777777777777777ul &&
              back[3] == 0x7777777777777777ul,
          "the last 16 bytes written, the 16 before them kept");
}

}  // namespace

int sc_main(int, char*[]) {
    sc_clock clock("clock", 0.833, SC_NS, 0.5, 0, SC_NS, true);
    sc_signal<bool> reset;
    GPU* gpu = new GPU("GPU");
    gpu->rst(reset);
    gpu->clk(clock);
    std::atomic<bool> start_flag{false}, spare_flag{false}, end_flag{false};
    gpu->u_TDP->setEndFlag(&end_flag);
    new sim_stop_request("stop_request");
    reset.write(true);
    sc_start(1.666, SC_NS);
    reset.write(false);
    sc_start(41.65, SC_NS);

    auto record = std::make_unique<shared_var>();
    std::memset(record.get(), 0, sizeof(shared_var));
    shared_var* v = record.get();
    v->requester = 1;

    refused_chunks_leave_the_bank_alone(gpu, v);

    // The dispatcher has finished a kernel: hold first, then the finish flag,
    // busy cleared after both; its counters show the kernel's workgroups.
    Packet_Sender* ps = gpu->u_TDP->u_Packet_Sender[0];
    ps->Workgroup_cnt.store(6);
    ps->Workgroup_cnt_limit.store(6);
    ps->max_num_wg_in_SM.store(2);
    ps->host_hold.store(true);
    ps->kernel_finished.store(true);
    ps->busy.store(0);

    host_shared_record.store(v);
    host_thread_args args{gpu, &start_flag, &spare_flag, &end_flag};
    std::string said;
    pthread_t watcher;
    {
        stdout_capture out;
        pthread_create(&watcher, nullptr, watch_GPU, &args);
        check(wait_until([&] { return link_load(&v->completion[0]) == 1; }, 3),
              "completion byte of guest 1 set");
        check(!ps->kernel_finished.load(), "kernel_finished cleared");
        check(ps->Workgroup_cnt.load() == 0, "Workgroup_cnt reset");
        check(ps->Workgroup_cnt_limit.load() == 999, "Workgroup_cnt_limit reset to 999");
        check(ps->max_num_wg_in_SM.load() == 0, "max_num_wg_in_SM reset");
        check(link_load(&v->completion[1]) == 0, "other guests' bytes untouched");
        check(ps->host_hold.load(), "the hold stays for the next kernel to release");
        // One finished kernel is reported once.
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        // The end: the watcher asks for the stop and ends, no slice running.
        end_flag.store(true);
        pthread_join(watcher, nullptr);
        said = out.text();
    }
    check(count_of(said, "[Driver] completion to packet 0 !\n") == 1, "one completion line");
    check(count_of(said, "===========================ONLINE TEST END===========================\n") == 1,
          "one ONLINE TEST END line");

    // The stop requested between slices ends the next slice at once.
    const sc_time before = sc_time_stamp();
    sc_start(8330, SC_NS);
    check(sc_get_status() == SC_STOPPED, "the simulation is stopped");
    check(sc_time_stamp() - before < sc_time(0.833, SC_NS), "the slice ended at once");

    if (failures == 0) std::cout << "host watch: all checks passed" << std::endl;
    return failures == 0 ? 0 : 1;
}

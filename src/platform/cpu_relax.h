// cpuRelax: one polite step of a busy wait.  On x86 the pause instruction
// tells the core that it spins, which lets a sibling hyperthread run and
// saves the pipeline flush when the awaited store arrives; elsewhere the
// nearest equivalent, or nothing.
#ifndef VEXLOR_PLATFORM_CPU_RELAX_H_
#define VEXLOR_PLATFORM_CPU_RELAX_H_

namespace vexlor {

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  __asm__ __volatile__("yield");
#endif
}

}  // namespace vexlor

#endif  // VEXLOR_PLATFORM_CPU_RELAX_H_

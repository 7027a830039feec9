// The analysis cover's star field, and the worker thread shared by the main window's jobs.

#include "app/Hyperspace.h"
#include "app/Worker.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tk;

TEST (Hyperspace, TheStarFieldIsTheSameOnEveryRun)
{
    const auto stars = Hyperspace::makeStars();
    ASSERT_EQ (stars.size(), 260u);
    EXPECT_EQ (stars, Hyperspace::makeStars());
    EXPECT_EQ (Hyperspace().getStars(), stars);

    // Seed 7 through s = s * 0x5DEECE66D + 11 (mod 2^48): the first draw is (s >> 16) / 2^32.
    const uint64_t s1 = (7ULL * 0x5DEECE66DULL + 11ULL) & ((1ULL << 48) - 1);
    // 7 * 0x5DEECE66D + 11 is 176504327430, still below 2^48. Shifted right by 16 it is 2693242,
    // and divided by 2^32 and multiplied by 2 pi it gives an angle of about 0.00394. Another seed,
    // or an angle that isn't the first draw, fails here.
    EXPECT_NEAR (stars[0].angle, (double) (uint32_t) (s1 >> 16) / 4294967296.0 * 2.0 * M_PI, 1.0e-5);

    double spreadOfAngles = 0.0;
    for (const auto& s : stars)
    {
        EXPECT_TRUE (s.angle >= 0.0f && s.angle < 6.2832f);
        EXPECT_TRUE (s.depth >= 0.0f && s.depth < 1.0f);
        EXPECT_TRUE (s.speed >= 0.6f && s.speed < 1.6f);
        EXPECT_TRUE (s.shade >= 0.0f && s.shade < 1.0f);
        spreadOfAngles += std::abs (s.angle - stars[0].angle);
    }
    EXPECT_GT (spreadOfAngles / 260.0, 1.0);   // the draws are not all alike
}

TEST (Hyperspace, StarsDriftOutwardEvenWithoutProgressAndComeBackNearTheCentre)
{
    Hyperspace::Star star { 1.0f, 0.0f, 1.0f, 0.5f };
    Hyperspace::advance (star, 0.0);
    EXPECT_GT (star.depth, 0.0f);

    Hyperspace::Star slow { 1.0f, 0.5f, 1.0f, 0.5f }, fast = slow;
    Hyperspace::advance (slow, 0.0);
    Hyperspace::advance (fast, 1.0);
    EXPECT_GT (fast.depth, slow.depth);
    EXPECT_GT (slow.depth, 0.5f);

    // Past the edge a star restarts at a depth taken from its shade, here 0.4 * 0.05 + 0.02 =
    // 0.04, so stars of different shade don't come back at the same depth.
    Hyperspace::Star edge { 1.0f, 1.24f, 1.6f, 0.4f };
    Hyperspace::advance (edge, 1.0);
    EXPECT_FLOAT_EQ (edge.depth, 0.4f * 0.05f + 0.02f);
}

TEST (Hyperspace, ShowsWhileAFileIsAnalysedAndHidesWhenDone)
{
    Hyperspace cover;
    cover.setFile ("song.wav");
    EXPECT_TRUE (cover.isVisible());
    EXPECT_EQ (cover.getProgress(), 0.0);
    EXPECT_EQ (cover.getStage(), "Reading");
    cover.setProgress (0.5, "Finding the 1");
    cover.finish();
    EXPECT_FALSE (cover.isVisible());
}

TEST (Worker, AWaitingJobStopsAtOnceAndIsNeverKilled)
{
    std::atomic<int> rounds { 0 };
    std::atomic<bool> finishedItsRound { false };
    // The atomics are declared before the worker, so they outlive the thread that refers to them.
    auto worker = std::make_unique<Worker> ([&] (Worker& self)
    {
        while (! self.threadShouldExit())
        {
            ++rounds;
            self.wait (3000);
        }
        finishedItsRound = true;
    });
    EXPECT_EQ (worker->getThreadName(), "Tiklo worker");
    worker->startThread();
    // The stop must meet a job that has begun, so the test waits for its first round. With a wait
    // of 3000 ms in that job, ending within 1000 ms shows that the stop woke it.
    while (rounds == 0)
        juce::Thread::sleep (1);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (stopAndDeleteWorker (worker, 3000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
    EXPECT_EQ (worker, nullptr);
    EXPECT_TRUE (finishedItsRound);   // it left its loop itself
    EXPECT_TRUE (stopWorker (nullptr, 10));
}

TEST (Worker, ABusyJobPastTheLimitIsKeptRunningNotDeleted)
{
    std::atomic<bool> release { false };
    // This job never looks at threadShouldExit, so only release can end it; it has to be set
    // before the second stop, which would otherwise fail as the first one does.
    auto worker = std::make_unique<Worker> ([&] (Worker&) { while (! release) juce::Thread::sleep (1); });
    worker->startThread();
    EXPECT_FALSE (stopAndDeleteWorker (worker, 50));
    ASSERT_NE (worker, nullptr);
    EXPECT_TRUE (worker->isThreadRunning());
    release = true;
    EXPECT_TRUE (stopAndDeleteWorker (worker, 3000));
}

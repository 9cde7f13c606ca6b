/*
 * Plays a list of jobs one after another inside a single player run, steering the ball of each
 * level along a planned route, and turns the results into text lines and back. RunTiltBot hands
 * the player a step callback, which calls Game::Frame after a frame; that state machine waits for
 * the menu, loads the level, waits for the ball's script and then steers. What happens in the game
 * is read from the fields of its script classes through Mono, and the steering goes back as
 * acceleration samples or direction keys. Results stay in job order, also for jobs that failed or
 * were not reached.
 */
#include "Tools/TiltBot/TiltBot.h"

#include "Runtime/Misc/CaptureScreenshot.h"

#include "Game/GameLiterals.h"
#include "PlatformDependent/Linux/HeadlessBackend.h"
#include "PlatformDependent/Linux/LinuxApplication.h"
#include "PlatformDependent/Linux/SDLWindowBackend.h"
#include "PlatformDependent/iPhonePlayer/PluginEntryPoints.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PreloadLevelOperation.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tools/TiltBot/SceneQueries.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <unistd.h>
#include <utility>

namespace
{
// How near a respawned ball must be to where it belongs, across the floor.
constexpr float kRespawnTolerance = 0.1f;
// Frames the player may take to start, and to load a level, before the bot gives up.
constexpr int kLoadFrames = 1200;

// The game's script classes, read and written from here as the scripts see them.
MonoClass* GameClass(const char* name)
{
    return GetMonoManager().GetMonoClassInAssembly(name, "", "Assembly-CSharp.dll");
}

// A null class, as from a failed lookup, is reported in the same way as a missing field. Callers
// get null and fall back to a zero value or skip their write.
MonoClassField* GameField(MonoClass* klass, const char* name)
{
    MonoClassField* field = klass != nullptr ? mono_class_get_field_from_name(klass, name) : nullptr;
    if (field == nullptr)
        ErrorString(std::string("Tilt bot: the game's script has no field ") + name);
    return field;
}

// Runs the class's static initialisation if it has not run yet. WriteStatic needs that before it
// stores: otherwise the first use by a script would run the initialisers later and overwrite the
// stored value.
MonoVTable* StaticsOf(MonoClass* klass)
{
    MonoVTable* table = mono_class_vtable(mono_domain_get(), klass);
    MonoGCUnsafeScope unsafe;
    mono_runtime_class_init(table);
    return table;
}

// Read in place: the bot reads statics every frame, and the runtime's getter
// leaves a few bytes behind at each call.
template <typename T> T ReadStatic(const char* className, const char* fieldName)
{
    // Starts as zero, which is what the caller gets when the class, the field or its address is
    // not found. T must have the size and layout of the managed field, since its bytes are copied
    // as they are.
    T value{};
    if (MonoClassField* field = GameField(GameClass(className), fieldName))
        if (const void* place = GetMonoStaticFieldAddress(field))
            std::memcpy(&value, place, sizeof(T));
    return value;
}

// For value types only: Mono takes a pointer to the value for those, but the object pointer itself
// for a reference field.
template <typename T> void WriteStatic(const char* className, const char* fieldName, T value)
{
    MonoClass* klass = GameClass(className);
    if (MonoClassField* field = GameField(klass, fieldName))
        mono_field_static_set_value(StaticsOf(klass), field, &value);
}

// Looks the field up in the instance's own class. A null instance gives zero without a report,
// while a missing field is reported by GameField. T must match the managed type, so a script's
// bool is read as MonoBoolean.
template <typename T> T ReadField(MonoObject* instance, const char* fieldName)
{
    T value{};
    if (instance != nullptr)
        if (MonoClassField* field = GameField(mono_object_get_class(instance), fieldName))
            mono_field_get_value(instance, field, &value);
    return value;
}

// A missing array or an index outside it gives T{}: index 3 of a three-element int array reads as
// 0. T must match the element type, because its size sets the stride.
template <typename T> T ReadElement(const char* className, const char* fieldName, int index)
{
    MonoArray* array = ReadStatic<MonoArray*>(className, fieldName);
    if (array == nullptr || index < 0 || static_cast<uintptr_t>(index) >= mono_array_length(array))
        return T{};
    return *reinterpret_cast<T*>(mono_array_addr_with_size(array, sizeof(T), static_cast<uintptr_t>(index)));
}

// The game object must not be null and must have a Transform; neither is checked here.
Vector3f PositionOf(GameObject* go)
{
    return go->QueryComponent<Transform>()->GetPosition();
}

// Drops the height: the floor spans x and z, so the y of the flat vector is the world's z.
// Steering works in this plane, which is why push.y later drives the up and down keys.
Vector2f Flat(const Vector3f& v)
{
    return Vector2f(v.x, v.z);
}

// A job's result before it plays.
TiltBotResult ResultFor(const TiltBotJob& job)
{
    TiltBotResult result;
    result.scene = job.scene;
    result.route = job.route;
    result.seed = job.seed;
    result.noise = job.noise;
    return result;
}

// Counts the CPU time of all the process's threads, so a frame's figure can exceed its wall time.
// For example, 2 s and 500000000 ns give 2500 ms.
double ProcessCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// One job being played.
class Game
{
public:
    // Options, jobs and application are kept by reference and must outlive their use here.
    // RunTiltBot owns or holds the first two until after the player has returned, and
    // EndInterrupted does not touch the application.
    Game(const TiltBotOptions& options, const std::vector<TiltBotJob>& jobs, LinuxApplication& application)
        : m_Options(options), m_Jobs(jobs), m_Application(application), m_Follower(options.steering)
    {
    }

    // After every frame; false once every job is done.
    bool Frame();
    // The player ended by itself (a stop signal, its window closed): the job
    // it was playing, if any, is reported as it stood, marked interrupted.
    void EndInterrupted();
    std::vector<TiltBotResult>& Results() { return m_Results; }

private:
    // A job goes through these in order and EndJob returns to the first, from whichever phase it
    // is called. The phase also tells EndJob whether the level was really played.
    enum class Phase
    {
        kWaitingForMenu,
        kLoading,
        kStarting,
        kPlaying,
    };

    void StartJob();
    void BeginLevel();
    void Play();
    void EndJob(const std::string& error = "");
    // False means that the job has already been ended with an error; the caller must return at
    // once, as m_Job then points to the next job.
    bool PlanFrom(LevelCellRef from, bool withFall);
    std::vector<LevelCellRef> OpenStops() const;
    void CheckRespawn(const Vector3f& ball);
    // --keys: holds and lets go of the direction keys for the push wanted.
    void PressKeysFor(Vector2f push);
    void LetGoOfKeys();

    const TiltBotOptions& m_Options;
    const std::vector<TiltBotJob>& m_Jobs;
    LinuxApplication& m_Application;
    std::vector<TiltBotResult> m_Results;
    size_t m_Job = 0;
    Phase m_Phase = Phase::kWaitingForMenu;
    // Frames since the count was last reset. Frame adds one before it handles the phase, so only
    // the Play call made directly by BeginLevel sees 0.
    int m_PhaseFrames = 0;
    bool m_MenuSeen = false;

    // The job's level.
    LevelGrid m_Grid;
    // Held from StartJob until it is released, either when the load is done or by EndJob when the
    // load took too long; null at other times.
    PreloadLevelOperation* m_Load = nullptr;
    std::chrono::steady_clock::time_point m_LoadStart;
    // Instance ID of the ball of the job before, or 0. An ID can still be compared after the
    // object is gone, which a pointer does not allow.
    int m_PreviousBall = 0;
    GameObject* m_Ball = nullptr;
    MonoBehaviour* m_Script = nullptr;
    TiltFollower m_Follower;
    std::optional<TiltSensor> m_Sensor;
    bool m_KeysHeld[4] = {false, false, false, false}; // by TiltKey
    int m_LevelIndex = -1;
    double m_Budget = 0.0;
    int m_FallsBefore = 0;
    int m_PickupsBefore = 0;
    int m_FallsSeen = 0;
    double m_CpuBefore = 0.0;
    std::chrono::steady_clock::time_point m_WallBefore;
    // Pickups by instance ID with their cells; checkpoints by number.
    std::map<int, LevelCellRef> m_Pickups;
    struct CheckpointInLevel
    {
        Vector3f position;
        LevelCellRef cell;
    };
    std::map<int, CheckpointInLevel> m_Checkpoints;
    // Numbers of the checkpoints reached in this run. They are collected because the game's
    // respawn point shows just the latest one.
    std::set<int> m_Reached;
    Vector3f m_Start;
    // The planned fall: not yet fallen, and where the ball should come back.
    bool m_FallPending = false;
    Vector3f m_ExpectedRespawn;
};

bool Game::Frame()
{
    if (m_Job >= m_Jobs.size())
        return false;
    ++m_PhaseFrames;
    switch (m_Phase)
    {
    case Phase::kWaitingForMenu:
        // Remembered once seen: later jobs load their levels over the menu, so its name would not
        // match again and they would wait in vain.
        m_MenuSeen = m_MenuSeen || GetLoadedLevelName() == GameLiteral::MenuScene;
        if (m_MenuSeen)
            StartJob();
        else if (m_PhaseFrames > kLoadFrames)
            EndJob("the menu never loaded");
        break;
    case Phase::kLoading:
        if (m_Load != nullptr && m_Load->IsDone())
        {
            m_Load->Release();
            m_Load = nullptr;
            // The frame count is not reset here, so loading the level and starting its script
            // share one limit of kLoadFrames.
            m_Phase = Phase::kStarting;
        }
        else if (m_PhaseFrames > kLoadFrames)
            EndJob("the level did not load");
        break;
    case Phase::kStarting:
    {
        // Skips the ball of the job before, so that one still present after the load is not taken
        // for the new level's. With no new ball this stays null, and ScriptBehaviourOn answers
        // null for it.
        GameObject* ball = nullptr;
        for (GameObject* go : GameObjectsNamed(GameLiteral::Ball))
            if (go->GetInstanceID() != m_PreviousBall)
                ball = go;
        MonoBehaviour* script = ScriptBehaviourOn(ball, "BallController");
        // The behaviour existing is not enough: its managed instance must be there and have its
        // cachedTransform set, which is taken as the sign that the script has started. Until then
        // the check repeats at each frame.
        if (script != nullptr && script->GetInstance() != nullptr &&
            ReadField<MonoObject*>(script->GetInstance(), "cachedTransform") != nullptr)
        {
            m_Ball = ball;
            m_Script = script;
            BeginLevel();
        }
        else if (m_PhaseFrames > kLoadFrames)
            EndJob("the ball's script never started");
        break;
    }
    case Phase::kPlaying:
        Play();
        break;
    }
    // Checked again after the phase, because EndJob may just have moved past the last job; the
    // player can then stop without one more frame.
    return m_Job < m_Jobs.size();
}

void Game::StartJob()
{
    const TiltBotJob& job = m_Jobs[m_Job];
    // Added before anything can fail, so that EndJob finds this job's result and EndInterrupted
    // can tell that the job has begun.
    m_Results.push_back(ResultFor(job));

    std::string text, error;
    LevelGrid grid;
    if (!ReadStringFromFile(&text, m_Options.levelsFolder + "/" + job.scene + ".level"))
        return EndJob("no level source " + job.scene + ".level");
    if (!ParseLevelGrid(text, grid, &error))
        return EndJob(job.scene + ".level: " + error);
    m_Grid = std::move(grid);

    m_Budget = job.budgetSeconds;
    // A budget given with the job wins. Otherwise it is the level's par time plus the margin: a
    // par of 15.5 s with the 5 s named in the usage text gives 20.5 s. A level not in order.txt,
    // or an unreadable order, keeps the unlisted budget.
    if (m_Budget <= 0.0)
    {
        m_Budget = kTiltBotUnlistedBudget;
        std::vector<LevelOrderEntry> order;
        if (ReadStringFromFile(&text, m_Options.levelsFolder + "/order.txt") &&
            ParseLevelOrder(text, order, nullptr))
            for (const LevelOrderEntry& entry : order)
                if (std::to_string(entry.sceneNumber) == job.scene)
                    m_Budget = entry.parSeconds + kTiltBotParMargin;
    }
    m_Results.back().budgetSeconds = m_Budget;

    // The level's index in the level order: the progress it plays for.
    m_LevelIndex = -1;
    // Numbers are compared as text: with the order 1, 3, 2 the scene "3" gets index 1, while "03"
    // matches nothing and leaves -1.
    if (MonoArray* order = ReadStatic<MonoArray*>("BallController", "levelOrder"))
        for (uintptr_t i = 0; i < mono_array_length(order); ++i)
            if (std::to_string(mono_array_get(order, int, i)) == job.scene)
            {
                m_LevelIndex = static_cast<int>(i);
                break;
            }
    // Written before the load begins, so that it is in place when the level's scripts start. A
    // level outside the order plays as index 0, but m_LevelIndex stays -1 so that no rating is
    // read for it.
    WriteStatic<int>("BallController", "currentLevel", std::max(0, m_LevelIndex));
    // As they stay unless the run finishes; its end reads them again.
    if (m_LevelIndex >= 0)
        m_Results.back().rating = ReadElement<int>("MainMenu", "ratings", m_LevelIndex);
    m_Results.back().unlocked = ReadStatic<int>("MainMenu", "highestUnlocked");

    // Held level while the level loads.
    const Vector3f level =
        AccelerationForPush(Vector2f(0.0f, 0.0f), ReadStatic<Vector2f>("MainMenu", "calibration"));
    m_Application.Acceleration(level.x, level.y, level.z);
    m_PreviousBall = m_Ball != nullptr ? m_Ball->GetInstanceID() : 0;
    m_Ball = nullptr;
    m_Script = nullptr;
    if (m_Options.onLoad)
        m_Options.onLoad(job);
    // Taken after the onLoad callback, so the time spent there does not count as loading time.
    m_LoadStart = std::chrono::steady_clock::now();
    m_Load = LoadLevelAsyncFromBuild(job.scene, -1, false, true);
    if (m_Load == nullptr)
        return EndJob("the scene " + job.scene + " is not in the build");
    m_Phase = Phase::kLoading;
    m_PhaseFrames = 0;
}

// The places the route must still pass. Unreached checkpoints count on any route, pickups only
// when the route asks for them. A pickup whose object can no longer be found by its ID counts as
// taken, so replanning after a fall does not go back for it.
std::vector<LevelCellRef> Game::OpenStops() const
{
    std::vector<LevelCellRef> stops;
    for (const auto& [number, checkpoint] : m_Checkpoints)
        if (m_Reached.count(number) == 0)
            stops.push_back(checkpoint.cell);
    if (m_Jobs[m_Job].route == TiltRouteKind::kEveryPickup)
        for (const auto& [id, cell] : m_Pickups)
            if (Object::FindByInstanceID(id) != nullptr)
                stops.push_back(cell);
    return stops;
}

// Plans from the given cell through the open stops and hands the smoothed line to the follower.
// With withFall it tries to end the line in a hole instead; when no hole is in reach it falls
// through to the normal route and leaves m_FallPending false.
bool Game::PlanFrom(LevelCellRef from, bool withFall)
{
    TiltRoute route;
    std::string error;
    if (!PlanTiltRoute(m_Grid, from, OpenStops(), route, &error))
    {
        EndJob(error);
        return false;
    }
    if (withFall)
    {
        // Into a hole from the last checkpoint on the way that has one in
        // reach, else from the start.
        std::vector<size_t> origins;
        // Inserting at the front puts the latest checkpoint first: checkpoints at route indices 4
        // and 9 give the origins 9, 4, 0. The start, added last, is the final resort.
        for (size_t i = 0; i < route.cells.size(); ++i)
            if (m_Grid.At(route.cells[i].row, route.cells[i].column).kind == LevelCell::kCheckpoint)
                origins.insert(origins.begin(), i);
        origins.push_back(0);
        for (size_t origin : origins)
        {
            std::vector<LevelCellRef> fall;
            if (!PlanFallIntoHole(m_Grid, route.cells[origin], fall))
                continue;
            // Takes the route's cells before the origin; the path into the hole continues from the
            // origin itself. For origin 9 these are cells 0 to 8.
            std::vector<LevelCellRef> cells(route.cells.begin(),
                                            route.cells.begin() + static_cast<long>(origin));
            cells.insert(cells.end(), fall.begin(), fall.end());
            const LevelGridCell& at = m_Grid.At(route.cells[origin].row, route.cells[origin].column);
            // The ball should come back at the checkpoint the fall sets out from, or at its
            // starting position when the fall is planned from the start.
            m_ExpectedRespawn = origin == 0 ? m_Start : m_Checkpoints[at.checkpointNumber].position;
            std::vector<LevelCellRef> stops;
            // Keeps just the stops that lie on the shortened line. Those beyond the hole are
            // picked up again by OpenStops when Play replans after the fall.
            for (const LevelCellRef& stop : route.stops)
                if (std::find(cells.begin(), cells.end(), stop) != cells.end())
                    stops.push_back(stop);
            m_Follower.SetLine(SmoothTiltRoute(m_Grid, cells, stops), true);
            m_FallPending = true;
            return true;
        }
    }
    m_Follower.SetLine(SmoothTiltRoute(m_Grid, route.cells, route.stops), false);
    return true;
}

// Runs once per level, when the ball's script has started. It takes the starting values that Play
// measures against, maps the scene's pickups and checkpoints onto the grid and plans the route.
// All per-level state is reset here, since one Game serves all jobs.
void Game::BeginLevel()
{
    const TiltBotJob& job = m_Jobs[m_Job];
    TiltBotResult& result = m_Results.back();
    result.loadMilliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_LoadStart).count();
    // A new sensor for each job, so its noise starts from the job's own seed and does not depend
    // on the jobs played before.
    m_Sensor.emplace(job.seed, job.noise);
    m_Start = PositionOf(m_Ball);
    // The game's counters are statics and can carry over from earlier levels, so the run is
    // measured by difference: 7 falls before and 9 now make 2.
    m_FallsBefore = ReadStatic<int>("MainMenu", "fallCount");
    m_PickupsBefore = ReadStatic<int>("MainMenu", "pickupCount");
    m_FallsSeen = 0;
    m_FallPending = false;
    m_Reached.clear();
    m_Pickups.clear();
    m_Checkpoints.clear();
    for (GameObject* pickup : GameObjectsNamed(GameLiteral::Pickup))
    {
        const Vector3f p = PositionOf(pickup);
        LevelCellRef cell;
        // A pickup that lies outside the grid cannot be routed to, so it is left out of both the
        // stops and the count.
        if (CellAtPosition(m_Grid, p.x, p.z, cell))
            m_Pickups[pickup->GetInstanceID()] = cell;
    }
    for (const LevelCellRef& cell : FindCells(m_Grid, LevelCell::kCheckpoint))
    {
        const int number = m_Grid.At(cell.row, cell.column).checkpointNumber;
        const std::vector<GameObject*> found =
            GameObjectsNamed(std::string(GameLiteral::CheckpointPrefix) + std::to_string(number));
        // The cell comes from the level source and the position from the scene's object. A
        // checkpoint without an object of its name is left out of the count and is not made a
        // stop.
        if (!found.empty())
            m_Checkpoints[number] = {PositionOf(found.front()), cell};
    }
    result.pickupsInLevel = static_cast<int>(m_Pickups.size());
    result.checkpointsInLevel = static_cast<int>(m_Checkpoints.size());

    LevelCellRef start;
    if (!CellAtPosition(m_Grid, m_Start.x, m_Start.z, start))
        return EndJob("the ball starts outside its level's grid");
    // Holding still gives the follower an empty line. On the other routes a failed plan has
    // already ended the job, so nothing more may be written to its state here.
    if (job.route == TiltRouteKind::kHoldStill)
        m_Follower.SetLine({}, false);
    else if (!PlanFrom(start, job.route == TiltRouteKind::kPlannedFall))
        return;
    if (job.route == TiltRouteKind::kPlannedFall && !m_FallPending)
        result.respawn = "-";
    // Set only after planning has succeeded: a job that fails before this point is not yet
    // kPlaying, so EndJob takes no screenshot and reads no new rating for it.
    m_Phase = Phase::kPlaying;
    m_PhaseFrames = 0;
    m_CpuBefore = ProcessCpuMilliseconds();
    m_WallBefore = std::chrono::steady_clock::now();
    // Steers in this same frame instead of losing it. m_PhaseFrames is 0 here, which makes this
    // frame 1 and skips the frame times, as there is no earlier call to measure from.
    Play();
}

// Compares across the floor only, ignoring height. The ball gets the wide tolerance, the script's
// stored point a narrow one of 0.001. With (2, 5) expected, a ball at (2.03, 4.96) is 0.05 away
// and passes.
void Game::CheckRespawn(const Vector3f& ball)
{
    const Vector3f kept = ReadStatic<Vector3f>("BallController", "respawnPoint");
    const bool right =
        std::hypot(ball.x - m_ExpectedRespawn.x, ball.z - m_ExpectedRespawn.z) < kRespawnTolerance &&
        std::hypot(kept.x - m_ExpectedRespawn.x, kept.z - m_ExpectedRespawn.z) < 1e-3f;
    m_Results.back().respawn = right ? "ok" : "wrong";
}

void Game::Play()
{
    TiltBotResult& result = m_Results.back();
    const TiltBotJob& job = m_Jobs[m_Job];
    // Both clocks are read at the top, so a frame's figures run from one Play call to the next and
    // include the engine's work between them as well as the bot's own.
    const double cpu = ProcessCpuMilliseconds();
    const auto wall = std::chrono::steady_clock::now();
    if (m_PhaseFrames > 0)
    {
        result.frameCpuMilliseconds.push_back(cpu - m_CpuBefore);
        result.frameWallMilliseconds.push_back(
            std::chrono::duration<double, std::milli>(wall - m_WallBefore).count());
    }
    m_CpuBefore = cpu;
    m_WallBefore = wall;
    // The frame the ball's script started in is the level's first.
    const int frame = m_PhaseFrames + 1;
    result.frames = frame;
    result.time = static_cast<float>(GetTimeManager().GetTimeSinceLevelLoad());

    MonoObject* ball = m_Script->GetInstance();
    Rigidbody* body = m_Ball->QueryComponent<Rigidbody>();
    const Vector3f position = body->GetPosition();
    const Vector3f velocity = body->GetVelocity();

    const Vector3f respawnPoint = ReadStatic<Vector3f>("BallController", "respawnPoint");
    // A checkpoint counts as reached when the script's respawn point lies on it. The set keeps it
    // after a later checkpoint moves the respawn point on.
    for (const auto& [number, checkpoint] : m_Checkpoints)
        if (std::hypot(respawnPoint.x - checkpoint.position.x, respawnPoint.z - checkpoint.position.z) <
            1e-3f)
            m_Reached.insert(number);
    result.checkpoints = static_cast<int>(m_Reached.size());
    result.pickups = ReadStatic<int>("MainMenu", "pickupCount") - m_PickupsBefore;
    result.falls = ReadStatic<int>("MainMenu", "fallCount") - m_FallsBefore;
    // Called before the checks that may end the job, so the last frame is passed on as well.
    if (m_Options.onFrame)
        m_Options.onFrame(job, frame);

    // Checked before the limits, so a ball that reaches the goal in the frame its budget runs out
    // still counts as finished. The script's own levelTime then replaces the time since the level
    // loaded.
    if (ReadField<MonoBoolean>(ball, "finished"))
    {
        result.finished = true;
        result.time = ReadField<float>(ball, "levelTime");
        return EndJob();
    }
    // The budget check below depends on game time moving on; this one counts frames and ends the
    // run even if time stops. A budget of 20.5 s allows 20.5 * 2 * 60 + 1200 = 3660 frames.
    if (frame > static_cast<int>(m_Budget * 2.0 * 60.0) + kLoadFrames)
        return EndJob("the game's time stood still");
    // Running out of budget is a normal end without an error: finished stays false and the result
    // tells how far the ball got.
    if (GetTimeManager().GetTimeSinceLevelLoad() > m_Budget)
        return EndJob();

    if (result.falls > m_FallsSeen)
    {
        // Put back: at the planned place after the planned fall; from
        // wherever it is, on to the stops left and the goal.
        m_FallsSeen = result.falls;
        if (m_FallPending)
        {
            CheckRespawn(position);
            m_FallPending = false;
        }
        // The old line leads from where the ball was before the fall, so a new one is planned from
        // the cell it came back to. It is planned without a fall, which limits the planned fall to
        // one per run.
        LevelCellRef from;
        if (!CellAtPosition(m_Grid, position.x, position.z, from))
            return EndJob("the ball came back outside its level's grid");
        if (job.route != TiltRouteKind::kHoldStill && !PlanFrom(from, false))
            return;
    }

    const Vector2f push = m_Follower.Steer(Flat(position), Flat(velocity));
    // With keys the sensor is not used, so the job's noise has no effect on the steering.
    if (m_Options.keys)
        return PressKeysFor(push);
    const Vector3f sample = m_Sensor->Sample(push, ReadStatic<Vector2f>("MainMenu", "calibration"));
    m_Application.Acceleration(sample.x, sample.y, sample.z);
}

void Game::PressKeysFor(Vector2f push)
{
    // Right tilts the ball along +x and up along +z. A key goes down past
    // the larger share of the full push and up below the smaller one, so
    // that it is not pressed and let go every frame.
    constexpr float kPress = 0.3f, kLetGo = 0.1f;
    const struct
    {
        TiltKey key;
        float wanted;
    } axes[] = {{TiltKey::kRight, push.x},
                {TiltKey::kLeft, -push.x},
                {TiltKey::kUp, push.y},
                {TiltKey::kDown, -push.y}};
    // The directions of a pair have opposite signs, so after the loop at most one of them is held.
    // At 0.2 of the full push a held key stays down and a released one stays up; at 0.35 it is
    // pressed, at 0.05 let go. The application hears of changes only.
    for (const auto& axis : axes)
    {
        bool& held = m_KeysHeld[static_cast<int>(axis.key)];
        const float share = axis.wanted / kTiltBotMaximumPush;
        const bool hold = held ? share > kLetGo : share > kPress;
        if (hold != held)
        {
            held = hold;
            m_Application.TiltKeyChanged(axis.key, hold);
        }
    }
}

// Releases just the keys that are held and clears their flags, so a second call does nothing.
// Without it a key held at the end of one run would still be down in the next.
void Game::LetGoOfKeys()
{
    for (int i = 0; i < 4; ++i)
        if (std::exchange(m_KeysHeld[i], false))
            m_Application.TiltKeyChanged(static_cast<TiltKey>(i), false);
}

// The one way a job ends while the player runs, from any phase. An empty error means the run was
// played to its goal or budget. The last values are read and the picture taken while the level is
// still loaded, before m_Job moves on.
void Game::EndJob(const std::string& error)
{
    LetGoOfKeys();
    // Still set only when the load did not finish within its limit.
    if (m_Load != nullptr)
    {
        m_Load->Release();
        m_Load = nullptr;
    }
    // Needed when the menu never loaded: StartJob has not run then, so this job has no result yet.
    // It keeps results and jobs at matching indices.
    if (m_Results.size() <= m_Job)
        m_Results.push_back(ResultFor(m_Jobs[m_Job]));
    TiltBotResult& result = m_Results.back();
    result.error = error;
    if (!error.empty())
        ErrorString("Tilt bot, scene " + result.scene + ": " + error);
    // A job that failed early may still have the level index of the job before, so the rating is
    // read again only after real play.
    if (m_LevelIndex >= 0 && m_Phase == Phase::kPlaying)
        result.rating = ReadElement<int>("MainMenu", "ratings", m_LevelIndex);
    result.unlocked = ReadStatic<int>("MainMenu", "highestUnlocked");
    // The name keeps runs of different scene, route or seed apart: scene 3, route goal, seed 1
    // gives "3-goal-1.png". A failed write is reported but does not fail the run.
    if (!m_Options.screenshotFolder.empty() && m_Phase == Phase::kPlaying)
    {
        const TiltBotJob& job = m_Jobs[m_Job];
        const std::string shot = m_Options.screenshotFolder + "/" + job.scene + "-" +
                                 TiltRouteKindName(job.route) + "-" + std::to_string(job.seed) + ".png";
        if (!CaptureScreenshotNow(shot))
            ErrorString("Tilt bot: could not write the screenshot " + shot);
    }
    if (m_Options.onResult)
        m_Options.onResult(result);

    ++m_Job;
    // The next job loads its level over this one, at the next frame.
    m_Phase = Phase::kWaitingForMenu;
    m_PhaseFrames = 0;
}

void Game::EndInterrupted()
{
    // Begun (its result made as it started) and not ended. The engine is
    // gone: nothing more is read of it.
    if (m_Job >= m_Jobs.size() || m_Results.size() <= m_Job)
        return;
    // One result more than m_Job means a job is open: with m_Job 2, three results mean the third
    // job was running, while two mean that none had begun.
    TiltBotResult& result = m_Results.back();
    result.interrupted = true;
    if (m_Options.onResult)
        m_Options.onResult(result);
    ++m_Job;
}

// As RunHeadlessPlayer, in a desktop window.
void RunWindowedPlayer(const PlayerOptions& options, const std::function<bool(LinuxApplication&)>& step)
{
    RegisterMonoAOTModules();
    SDLWindowBackend backend(static_cast<float>(options.headlessScale));
    // When the window cannot be opened, no step runs and no Game is made; RunTiltBot then reports
    // each job as one the player did not reach.
    if (backend.IsReady())
        RunPlayerWithSteps(options, backend, step, nullptr);
}

// Keeps a text a single word, since ParseTiltBotResult splits the line at white space: "the menu
// never loaded" becomes "the_menu_never_loaded". The parser does not turn the underscores back.
std::string NoSpaces(std::string text)
{
    for (char& c : text)
        if (c == ' ' || c == '\t' || c == '\n')
            c = '_';
    return text;
}

// Writes a fixed number of decimals, so 20.5 with 2 decimals becomes "20.50".
std::string Number(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}
} // namespace

std::vector<TiltBotResult> RunTiltBot(const TiltBotOptions& given, const std::vector<TiltBotJob>& jobs)
{
    if (jobs.empty())
        return {};
    // The engine makes the data folder its working directory.
    TiltBotOptions options = given;
    // Has to happen before the player starts, because a relative path would afterwards be resolved
    // against the data folder. If it fails, the path stays as given.
    std::error_code error;
    const std::filesystem::path levels = std::filesystem::absolute(options.levelsFolder, error);
    if (!error)
        options.levelsFolder = levels.string();
    PlayerOptions player;
    player.dataFolder = options.dataFolder;
    player.headless = !options.window;
    player.fixedStep = !options.window;
    player.userDataFolder = options.userFolder;
    player.headlessScale = options.scale;
    // No bound on the frames: every phase of a job has its own.
    std::optional<Game> game;
    const auto step = [&](LinuxApplication& application)
    {
        // The application exists only once the player runs, so the Game is made at the first step.
        // It lives outside the lambda so that its results outlast the player.
        if (!game)
            game.emplace(options, jobs, application);
        return game->Frame();
    };
    if (options.window)
        RunWindowedPlayer(player, step);
    else
        RunHeadlessPlayer(player, step, nullptr);
    std::vector<TiltBotResult> results;
    if (game)
    {
        // Must come before the results are moved out, as it completes the last one in place.
        game->EndInterrupted();
        results = std::move(game->Results());
    }
    // Jobs the player never reached (it quit early).
    while (results.size() < jobs.size())
    {
        // The number of results is also the index of the first job without one: with 5 jobs and 3
        // results this adds jobs 3 and 4, counted from 0.
        results.push_back(ResultFor(jobs[results.size()]));
        results.back().error = "the player ended first";
        if (options.onResult)
            options.onResult(results.back());
    }
    return results;
}

// Writes the line to the file descriptor, if it is not negative, and then to the stream. The line
// is written as given, so it must bring its own line end. False means that the file did not take
// all of it; the stream gets the line in either case.
bool WriteTiltBotResultLine(const std::string& line, int outputFile, std::FILE* out)
{
    // One write a line where the file takes it; the rest after a short write.
    bool written = true;
    for (size_t done = 0; outputFile >= 0 && done < line.size();)
    {
        const ssize_t n = write(outputFile, line.data() + done, line.size() - done);
        // A signal can interrupt the write before any byte is taken; that is no failure, so the
        // same bytes are tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            written = false;
            break;
        }
        // After a short write the loop goes on with the rest: when 150 of 200 bytes were taken,
        // the next call offers the last 50.
        done += static_cast<size_t>(n);
    }
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
    return written;
}

// Returns the line without a line end. ParseTiltBotResult reads it back by key, so a renamed or
// dropped field must change there too. Floating-point values are rounded to the decimals written
// and come back that way.
std::string FormatTiltBotResult(const TiltBotResult& r)
{
    std::string line = "tiltbot scene=" + r.scene + " route=" + TiltRouteKindName(r.route) +
                       " seed=" + std::to_string(r.seed) + " noise=" + Number(r.noise, 3) +
                       " budget=" + Number(r.budgetSeconds, 2) + " finished=" + (r.finished ? "1" : "0") +
                       " time=" + Number(r.time, 2) + " frames=" + std::to_string(r.frames) +
                       " pickups=" + std::to_string(r.pickups) + "/" + std::to_string(r.pickupsInLevel) +
                       " checkpoints=" + std::to_string(r.checkpoints) + "/" +
                       std::to_string(r.checkpointsInLevel) + " falls=" + std::to_string(r.falls) +
                       " respawn=" + r.respawn + " rating=" + std::to_string(r.rating) +
                       " unlocked=" + std::to_string(r.unlocked);
    if (r.interrupted)
        line += " interrupted=1";
    if (!r.error.empty())
        line += " error=" + NoSpaces(r.error);
    return line;
}

// Reads a line made by FormatTiltBotResult. The result is assigned only at the end, so the
// caller's object is unchanged when this returns false.
bool ParseTiltBotResult(const std::string& line, TiltBotResult& result)
{
    std::istringstream words(line);
    std::string word;
    if (!(words >> word) || word != "tiltbot")
        return false;
    std::map<std::string, std::string> fields;
    while (words >> word)
    {
        // Splits at the first equals sign, so a value may contain more of them: "error=a=b" gives
        // the value "a=b". A word without one, or with nothing before it, rejects the line.
        const size_t equals = word.find('=');
        if (equals == std::string::npos || equals == 0)
            return false;
        fields[word.substr(0, equals)] = word.substr(equals + 1);
    }
    // The lookups below use operator[], which would quietly make an empty value for an absent key,
    // so required fields are checked first. Keys not listed here are accepted, which leaves room
    // for the optional ones.
    for (const char* key : {"scene", "route", "seed", "noise", "budget", "finished", "time", "frames",
                            "pickups", "checkpoints", "falls", "respawn", "rating", "unlocked"})
        if (fields.count(key) == 0)
            return false;
    TiltBotResult parsed;
    // Both numbers must be there: "2/3" gives 2 taken of 3, while "2" alone rejects the line.
    auto fraction = [](const std::string& text, int& taken, int& of)
    { return std::sscanf(text.c_str(), "%d/%d", &taken, &of) == 2; };
    char* end = nullptr;
    parsed.scene = fields["scene"];
    if (!ParseTiltRouteKind(fields["route"], parsed.route))
        return false;
    parsed.seed = static_cast<std::uint32_t>(std::strtoul(fields["seed"].c_str(), &end, 10));
    parsed.noise = std::strtof(fields["noise"].c_str(), &end);
    parsed.budgetSeconds = std::strtod(fields["budget"].c_str(), &end);
    parsed.finished = fields["finished"] == "1";
    parsed.time = std::strtof(fields["time"].c_str(), &end);
    parsed.frames = std::atoi(fields["frames"].c_str());
    if (!fraction(fields["pickups"], parsed.pickups, parsed.pickupsInLevel) ||
        !fraction(fields["checkpoints"], parsed.checkpoints, parsed.checkpointsInLevel))
        return false;
    parsed.falls = std::atoi(fields["falls"].c_str());
    parsed.respawn = fields["respawn"];
    parsed.rating = std::atoi(fields["rating"].c_str());
    parsed.unlocked = std::atoi(fields["unlocked"].c_str());
    // Written only for interrupted runs, so absence means false and a value other than 1 is
    // refused.
    if (fields.count("interrupted") != 0)
    {
        if (fields["interrupted"] != "1")
            return false;
        parsed.interrupted = true;
    }
    if (fields.count("error") != 0)
        parsed.error = fields["error"];
    result = parsed;
    return true;
}

// The pieces join into one string literal, so the pointer stays valid for the whole run of the
// program. The field list and sample line describe what FormatTiltBotResult writes and have to
// change with it.
const char* GetTiltBotUsage()
{
    return "Usage: TiltBot [--scene N]... [--all] [options]\n"
           "Plays levels of the baked game headless with fixed steps, tilting the device\n"
           "along a planned route, and prints one line a run.\n"
           "\n"
           "  --scene N         the level with scene number N (Game/Levels/N.level); repeatable\n"
           "  --all             every N.level of the levels folder\n"
           "  --route R         goal: through every checkpoint to the goal (default);\n"
           "                    pickups: through every checkpoint and pickup to the goal;\n"
           "                    fall: the goal route with a fall into a hole after the last\n"
           "                    checkpoint on the way, checking where the ball comes back;\n"
           "                    still: the device held level until the budget runs out.\n"
           "                    Repeatable\n"
           "  --seeds A,B,...   seeds of the sensor noise, one run each (default 1)\n"
           "  --noise G         standard deviation of the samples' x and y in g (default 0.03)\n"
           "  --budget S        game seconds a run may take (default: the level's par time\n"
           "                    in the levels folder's order.txt and 5 s, or 120 s for a\n"
           "                    level not in it)\n"
           "  --data DIR        the baked game (default: Data beside the program)\n"
           "  --levels DIR      the level sources (default: Game/Levels)\n"
           "  --user-data DIR   saved progress (default: a fresh folder, removed at the end)\n"
           "  --screenshot DIR  write each run's last frame there as <scene>-<route>-<seed>.png\n"
           "  --output FILE     also append the result lines to FILE\n"
           "  --scale N         pixels per point of the 480 x 320 screen: 1 or 2 (default 1)\n"
           "  --keys            steer with the direction keys alone, as a player at the\n"
           "                    keyboard (their tilt rises and falls as in the window)\n"
           "  --window          play in a desktop window in real time (needs a display)\n"
           "\n"
           "Runs go scene by scene, each scene's routes in turn, each route's seeds in turn,\n"
           "in one player run. Each prints a line (the player's own console lines go to\n"
           "the same output; the lines start with \"tiltbot \"):\n"
           "\n"
           "  tiltbot scene=3 route=goal seed=1 noise=0.030 budget=20.50 finished=1 time=12.34\n"
           "    frames=756 pickups=2/3 checkpoints=1/1 falls=0 respawn=- rating=3 unlocked=1\n"
           "\n"
           "on one line, key=value fields separated by single spaces:\n"
           "  budget       the game seconds the run had\n"
           "  finished     1 when the ball reached the goal, else 0\n"
           "  time         the level's time in seconds (hundredths, as the goal keeps it)\n"
           "               when finished, else the game time played\n"
           "  frames       frames played (60 a second)\n"
           "  pickups      pickups taken / pickups in the level\n"
           "  checkpoints  checkpoints reached / checkpoints in the level\n"
           "  falls        falls into holes\n"
           "  respawn      after the planned fall: ok (back at the checkpoint or start) or\n"
           "               wrong; - without one\n"
           "  rating       the level's kept rating after the run (0 to 3)\n"
           "  unlocked     the highest unlocked level index after the run\n"
           "  interrupted  1 only when the player ended during the run (SIGTERM, SIGINT,\n"
           "               its window closed or gone from outside): the run did not end,\n"
           "               the fields tell how far it got\n"
           "  error        only when the run could not play: why (spaces as _)\n"
           "\n"
           "Exit status: 0 when every run finished (and came back right after its planned\n"
           "fall), 1 otherwise, 2 for a bad command line. Stopped by SIGTERM or SIGINT after\n"
           "the player's first frame, or its window gone from outside (--window: its X\n"
           "server ended, another program destroyed it), it still prints a line for every\n"
           "run: the one it was in with interrupted=1, those after it with\n"
           "error=the_player_ended_first.\n";
}

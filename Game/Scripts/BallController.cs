using QueltEngine;
using QueltGame;

// The ball's script. Its statics belong to the game's global state: they
// live for the whole run, across scene loads.
public class BallController : MonoBehaviour
{
    // Ball style 0 to 3 the levels use (chosen in the menu's options).
    public static int ballStyle;
    // Index of the level being played.
    public static int currentLevel;
    // Scene number of each level index: the scene of level i is named by the
    // decimal text of entry i.
    public static int[] levelOrder;

    static BallController()
    {
        ballStyle = 2;
        levelOrder = GameLevelTable.NewLevelOrder();
    }
}

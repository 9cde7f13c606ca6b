using System.Runtime.InteropServices;
using QueltEngine;

namespace QueltTests
{
    // Shows a web page through the dialog plugin once the screen is touched,
    // as a game script may, and says so once the call has returned (and keeps
    // a preference saying so, for the quit to save); says too when the game
    // goes on after the page (the player stands still while the page is up).
    public class WebPageShower : MonoBehaviour
    {
        [DllImport("QueltPlugins")]
        static extern void QueltDialogShowWebPage(string url);

        bool m_Shown;
        bool m_WentOn;

        void Update()
        {
            if (m_Shown && !m_WentOn)
            {
                m_WentOn = true;
                Debug.Log("the game goes on after the web page");
            }
            if (m_Shown || Input.touchCount == 0)
                return;
            m_Shown = true;
            PlayerPrefs.SetInt("web page shown", 1);
            QueltDialogShowWebPage("about:blank");
            Debug.Log("web page shown");
        }
    }
}

' Recorded from BBS "Main" on Monday, 28 December 2026 16:40
Sub Main
  ' Playback stops only when cancelled.
  ' The recorded steps:

  Session.WaitForPrompt "Welcome"+Chr$( 13 )+""+Chr$( 10 )+"login: " & Chr$(0), 300, 100000

  Session.TypeText "alice"+Chr$( 13 )+""

  Session.WaitForPrompt "Password: " & Chr$(0), 200, 100000

  answer = Session.GetRuntimeValue(TV_RV_PASSWORD, True)

  Session.TypeText answer

  answer = InputBox$("Type your "+Chr$( 34 )+"name"+Chr$( 34 )+"", "Who "+Chr$( 34 )+"are"+Chr$( 34 )+" you?") & Chr$(13)

  Session.TypeText answer

  ' Value 42

  ' Other text from the host came here.

  Session.TypeText "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"

  Session.TypeText "kkkkk"+Chr$( 13 )+""

  Session.TypeText ""+Chr$( 9 )+"ls -l | tr \"+Chr$( 34 )+" x"+Chr$( 13 )+""
End Sub

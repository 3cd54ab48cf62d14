Sub Main
  Dim a(3) As Integer
  For i = 0 To 3
    a(i) = i * 2
  Next
  Select Case a(2)
  Case 1 To 3
    Session.Send "x"
  Case Else
    TelvaneSleep 1
  End Select
  s = Left$("abc", 2) & Chr$(0)
  Session.WaitForString s, 10
End Sub

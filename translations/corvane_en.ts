<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Font</name>
    <message>
        <source>宋体</source>
        <translation>Liberation Sans</translation>
    </message>
    <message>
        <source>华文新魏</source>
        <translation>Liberation Serif</translation>
    </message>
    <message>
        <source>黑体</source>
        <translation>Liberation Sans</translation>
    </message>
</context>
<context>
    <name>Layout</name>
    <message>
        <source>岚拓空调数据显示终端</source>
        <translation>Lantuo AC Monitor</translation>
    </message>
    <message>
        <source>操作提示：</source>
        <translation>Hints:</translation>
    </message>
    <message>
        <source> CTRL +  F      基本信息</source>
        <translation> CTRL +  F      About</translation>
    </message>
    <message>
        <source>CTRL +  M      设定串口号</source>
        <translation>CTRL +  M      Serial line</translation>
    </message>
    <message>
        <source>CTRL +  P      暂停/继续数据采集</source>
        <translation>CTRL +  P      Pause or resume</translation>
    </message>
    <message>
        <source>CTRL +  K      显示调试信息</source>
        <translation>CTRL +  K      Show traffic</translation>
    </message>
    <message>
        <source>CTRL +  A      设定地址</source>
        <translation>CTRL +  A      Address</translation>
    </message>
    <message>
        <source>CTRL +  X      退      出</source>
        <translation>CTRL +  X      Exit</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Tx</translation>
    </message>
    <message>
        <source>接收</source>
        <translation>Rx</translation>
    </message>
    <message>
        <source>分解</source>
        <translation>Dec</translation>
    </message>
    <message>
        <source>温       度</source>
        <translation>Temp °C</translation>
    </message>
    <message>
        <source>℃</source>
        <translation> </translation>
    </message>
    <message>
        <source>湿       度</source>
        <translation>RH %</translation>
    </message>
    <message>
        <source>℅</source>
        <translation> </translation>
    </message>
    <message>
        <source>Event-Type</source>
        <translation>Event type</translation>
    </message>
    <message>
        <source>Hour</source>
        <translation>Hr</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Day</translation>
    </message>
    <message>
        <source>System Alarm</source>
        <translation>Sys. Alarm</translation>
    </message>
    <message>
        <source>0 -&gt; message, <byte value="xd"/>
1 -&gt; alarm<byte value="xd"/>
2 -&gt; warning, <byte value="xd"/>
3 and 4 -&gt; reset</source>
        <translation>0 info, 1 alarm,
2 warning,
3 and 4 reset</translation>
    </message>
</context>
<context>
    <name>LinkSupervisor</name>
    <message>
        <source>串口打开成功！</source>
        <translation>Serial port open.</translation>
    </message>
    <message>
        <source>串口打开失败！</source>
        <translation>Serial port failed to open:</translation>
    </message>
</context>
<context>
    <name>PollSchedule</name>
    <message>
        <source>先下发个告警复位命令：</source>
        <translation>Alarm reset first:</translation>
    </message>
    <message>
        <source>取数据开始：</source>
        <translation>Poll cycle begins:</translation>
    </message>
    <message>
        <source>取温度和湿度：105~121</source>
        <translation>Temperature and humidity: 105~121</translation>
    </message>
    <message>
        <source>取前面数据：1~8</source>
        <translation>First data: 1~8</translation>
    </message>
    <message>
        <source>取部分数据1：9~56</source>
        <translation>Data part 1: 9~56</translation>
    </message>
    <message>
        <source>取部分数据2：57~104</source>
        <translation>Data part 2: 57~104</translation>
    </message>
    <message>
        <source>取部分数据3：137~168</source>
        <translation>Data part 3: 137~168</translation>
    </message>
    <message>
        <source>取部分数据4：169~216</source>
        <translation>Data part 4: 169~216</translation>
    </message>
    <message>
        <source>取部分数据5：217~264</source>
        <translation>Data part 5: 217~264</translation>
    </message>
    <message>
        <source>取部分数据6：265~312</source>
        <translation>Data part 6: 265~312</translation>
    </message>
    <message>
        <source>取部分数据7：313~344</source>
        <translation>Data part 7: 313~344</translation>
    </message>
    <message>
        <source>取部分数据8：345~376</source>
        <translation>Data part 8: 345~376</translation>
    </message>
    <message>
        <source>取部分数据9：35~82</source>
        <translation>Data part 9: 35~82</translation>
    </message>
    <message>
        <source>取部分数据10：83~114</source>
        <translation>Data part 10: 83~114</translation>
    </message>
    <message>
        <source>取部分数据11：243~290</source>
        <translation>Data part 11: 243~290</translation>
    </message>
    <message>
        <source>取部分数据12：291~322</source>
        <translation>Data part 12: 291~322</translation>
    </message>
    <message>
        <source>取部分数据13：339~370</source>
        <translation>Data part 13: 339~370</translation>
    </message>
    <message>
        <source>取部分数据14：371~402</source>
        <translation>Data part 14: 371~402</translation>
    </message>
    <message>
        <source>取部分数据15：419~466</source>
        <translation>Data part 15: 419~466</translation>
    </message>
    <message>
        <source>取部分数据16：467~514</source>
        <translation>Data part 16: 467~514</translation>
    </message>
</context>
<context>
    <name>RegisterMap</name>
    <message>
        <source>编号</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>范围</source>
        <translation>Range</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>说明</source>
        <translation>Description</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>全屏幕</source>
        <translation>Full screen</translation>
    </message>
    <message>
        <source>设置串口</source>
        <translation>Set port</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>显示调试</source>
        <translation>Show log</translation>
    </message>
    <message>
        <source>设置地址</source>
        <translation>Set address</translation>
    </message>
    <message>
        <source>暂停/继续</source>
        <translation>Pause/resume</translation>
    </message>
    <message>
        <source>岚拓空调显示终端</source>
        <translation>Lantuo A/C Display Terminal</translation>
    </message>
    <message>
        <source>：</source>
        <extracomment>Between a log entry&apos;s time and its text.</extracomment>
        <translation>: </translation>
    </message>
    <message>
        <source>串口配置</source>
        <translation>Serial port</translation>
    </message>
    <message>
        <source>请输入新的串口号：</source>
        <translation>Enter the new serial port number:</translation>
    </message>
    <message>
        <source>地址配置</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>请输入新的地址：</source>
        <translation>Enter the new device address:</translation>
    </message>
</context>
</TS>
